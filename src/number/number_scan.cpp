// The number scanner: syntax of one answer item and its exact conversion to single.
//
// The scan is a single left-to-right pass over the line; it never looks further ahead than the
// blanks before the next character. The decimal conversion keeps only what the rounding needs:
// N (the first 18 significant digits), K (the place of the first significant digit) and the
// exponent; whole-number ranges for the "%" and "&" suffixes are kept beside it.
#include "number/number_scan.hpp"

#include "arith/extended.hpp"
#include "arith/ten_powers.hpp"

#include <cassert>

namespace torvek::number {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSuffix(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether an item is a whole number within the 16-bit and the 32-bit range: what the "%" and "&"
// suffixes need.
struct WholeNumberRanges {
  bool in16 = false;  // a whole number within -32768 .. 32767
  bool in32 = false;  // a whole number within -2147483648 .. 2147483647
};

// Checks the suffix against the item: "!" and "#" never change anything; "%" and "&" need the
// item to be a whole number within the range of their width.
ScanError SuffixError(char suffix, WholeNumberRanges ranges) {
  if (suffix == '%' && !ranges.in16) return ScanError::TypeMismatch;
  if (suffix == '&' && !ranges.in32) return ScanError::TypeMismatch;
  return ScanError::None;
}

// ---------------------------------------------------------------------------------------------
// &H / &O / & whole numbers. `i` is the position of the "&".
NumberScan ScanRadix(std::string_view line, std::size_t i) {
  const std::size_t size = line.size();
  ++i;  // the "&"
  unsigned radix = 8;
  if (i < size && Upper(line[i]) == 'H') {
    radix = 16;
    ++i;
  } else if (i < size && Upper(line[i]) == 'O') {
    ++i;
  }
  // Otherwise the character after "&" is the first one looked at as an octal digit.
  bool negative = false;
  if (i < size && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // The digits form an unsigned 32-bit number. Digits worth 2^32 or more have no value this
  // program could use: the rest of the digit run is still taken into the item (so the item ends
  // where its digits end) and the item is reported as Overflow.
  std::uint64_t digits = 0;
  bool tooLarge = false;
  for (; i < size; ++i) {
    const char c = Upper(line[i]);
    unsigned d;
    if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (d >= radix) break;  // "&18" ends before the "8"
    if (!tooLarge) {
      digits = digits * radix + d;
      tooLarge = digits > 0xFFFFFFFFu;
    }
  }
  const bool ampersandNext = i < size && line[i] == '&';
  char suffix = 0;
  if (i < size && IsSuffix(line[i])) suffix = line[i++];  // directly after the digits only

  NumberScan scan;
  scan.end = i;
  if (tooLarge) {
    scan.error = ScanError::Overflow;
    return scan;
  }
  const std::uint32_t bits = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(digits))
                                      : static_cast<std::uint32_t>(digits);
  // A result with zero upper half reads as a signed 16-bit number, unless an "&" follows (it
  // asks for the 32-bit reading: "&HFFFF&" is 65535, "&HFFFF" is -1).
  std::int32_t value;
  if (bits <= 0xFFFFu && !ampersandNext) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  } else {
    value = static_cast<std::int32_t>(bits);
  }
  // Digits worth 2^31 or more lie outside both ranges whatever the value read, except "-" with
  // digits worth exactly 2^31, which is -2147483648.
  WholeNumberRanges ranges;
  if (digits < 0x80000000u || (negative && digits == 0x80000000u)) {
    ranges.in32 = true;
    ranges.in16 = value >= -32768 && value <= 32767;
  }
  scan.value = arith::SingleFromInt32(value);  // round to nearest single
  scan.error = SuffixError(suffix, ranges);
  return scan;
}

// ---------------------------------------------------------------------------------------------
// Decimal numbers, read in phases (sign, mantissa, exponent, suffix), then converted.

// The reading position of a decimal item. Blanks are ignored wherever they stand inside it, so
// every phase looks at the next non-blank character; `end` is the position after the last
// character taken into the item (the blanks after it are not taken).
struct DecimalReader {
  std::string_view line;
  std::size_t i;    // where the next phase starts looking
  std::size_t end;  // after the last character taken

  // The next non-blank position from j, or the line's size.
  std::size_t Skip(std::size_t j) const {
    while (j < line.size() && IsBlank(line[j])) ++j;
    return j;
  }
  // Takes the character at j into the item.
  void Take(std::size_t j) { end = i = j + 1; }
};

// An optional "+" or "-", directly at the start (after the leading blanks). True for "-".
bool ReadSign(DecimalReader& r) {
  if (r.i >= r.line.size() || (r.line[r.i] != '+' && r.line[r.i] != '-')) return false;
  const bool negative = r.line[r.i] == '-';
  r.Take(r.i);
  return negative;
}

// What the mantissa held: its first kSignificantDigits significant digits as N, and where the
// point stood among them.
struct Mantissa {
  std::uint64_t n = 0;           // the first kSignificantDigits significant digits
  std::int64_t significant = 0;  // significant digits seen (from the first nonzero one)
  std::int64_t wholeSig = 0;     // of those, the ones before the point
  std::int64_t fracZeros = 0;    // zeros after the point before the first significant digit
  bool anyDigit = false;
  bool point = false;
  bool zeroByPoints = false;  // ".." before any digit: the number is zero and complete
  std::uint64_t whole = 0;    // digit value for the whole-number ranges, saturating above 2^32
};

// Digits with at most one point. "1.2.3" ends before the second point; ".." before any digit is
// a complete zero.
Mantissa ReadMantissa(DecimalReader& r) {
  Mantissa m;
  for (;;) {
    const std::size_t j = r.Skip(r.i);
    if (j >= r.line.size()) break;
    const char c = r.line[j];
    if (IsDigit(c)) {
      const unsigned d = static_cast<unsigned>(c - '0');
      m.anyDigit = true;
      if (m.significant > 0 || d != 0) {
        if (m.significant < kSignificantDigits) m.n = m.n * 10 + d;
        ++m.significant;
        if (!m.point) ++m.wholeSig;
      } else if (m.point) {
        ++m.fracZeros;
      }
      if (m.whole <= 0xFFFFFFFFu) m.whole = m.whole * 10 + d;
    } else if (c == '.') {
      if (m.point && m.anyDigit) break;
      if (m.point) m.zeroByPoints = true;
      m.point = true;
    } else {
      break;
    }
    r.Take(j);
    if (m.zeroByPoints) break;
  }
  return m;
}

// The exponent: E or D, an optional sign, digits (none is allowed), the magnitude held at 32767.
struct Exponent {
  bool letter = false;
  std::int32_t value = 0;
};
Exponent ReadExponent(DecimalReader& r) {
  Exponent x;
  std::size_t j = r.Skip(r.i);
  if (j >= r.line.size() || (Upper(r.line[j]) != 'E' && Upper(r.line[j]) != 'D')) return x;
  x.letter = true;
  r.Take(j);
  bool negative = false;
  j = r.Skip(r.i);
  if (j < r.line.size() && (r.line[j] == '+' || r.line[j] == '-')) {
    negative = r.line[j] == '-';
    r.Take(j);
  }
  for (j = r.Skip(r.i); j < r.line.size() && IsDigit(r.line[j]); j = r.Skip(r.i)) {
    x.value = x.value * 10 + (r.line[j] - '0');
    if (x.value > 32767) x.value = 32767;
    r.Take(j);
  }
  if (negative) x.value = -x.value;
  return x;
}

// A type suffix, blanks allowed before it; 0 for none.
char ReadSuffix(DecimalReader& r) {
  const std::size_t j = r.Skip(r.i);
  if (j >= r.line.size() || !IsSuffix(r.line[j])) return 0;
  r.Take(j);
  return r.line[j];
}

// The value: N zero-padded to kSignificantDigits digits times 10^e, the scale held within the
// conversion's limits, converted to single; no significant digit gives +0, whatever the sign and
// exponent. Sets the value, or the Overflow error.
void Convert(const Mantissa& m, Exponent x, bool negative, NumberScan& scan) {
  if (m.significant == 0) return;
  std::uint64_t n = m.n;
  for (std::int64_t s = m.significant; s < kSignificantDigits; ++s) n *= 10;
  const std::int64_t k = m.wholeSig > 0 ? m.wholeSig : -m.fracZeros;
  std::int64_t e = x.value + k - kSignificantDigits;
  if (e < arith::kMinDecimalScale) e = arith::kMinDecimalScale;
  if (e > arith::kMaxDecimalScale) e = arith::kMaxDecimalScale;
  const arith::DecimalConversion converted = arith::DecimalToSingle(negative, n, static_cast<int>(e));
  if (converted.overflow) {
    scan.error = ScanError::Overflow;
  } else {
    scan.value = converted.value;
  }
}

// The whole-number ranges of a decimal item: it is one when it has a sign and digits only, at
// least one digit.
WholeNumberRanges DecimalWholeNumberRanges(const Mantissa& m, Exponent x, bool negative) {
  WholeNumberRanges ranges;
  if (!m.anyDigit || m.point || x.letter) return ranges;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(m.whole) : static_cast<std::int64_t>(m.whole);
  ranges.in16 = value >= -32768 && value <= 32767;
  ranges.in32 = value >= -2147483648LL && value <= 2147483647LL;
  return ranges;
}

// A decimal item from `i`, the first position after the leading blanks. The conversion's error
// comes before the suffix's.
NumberScan ScanDecimal(std::string_view line, std::size_t i) {
  DecimalReader r{line, i, i};
  const bool negative = ReadSign(r);
  const Mantissa m = ReadMantissa(r);
  const Exponent x = m.zeroByPoints ? Exponent{} : ReadExponent(r);
  const char suffix = ReadSuffix(r);

  NumberScan scan;
  scan.end = r.end;
  Convert(m, x, negative, scan);
  if (scan.error == ScanError::None) scan.error = SuffixError(suffix, DecimalWholeNumberRanges(m, x, negative));
  return scan;
}

}  // namespace

NumberScan ScanNumber(std::string_view line, std::size_t pos) {
  assert(pos <= line.size());
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '&') return ScanRadix(line, pos);
  return ScanDecimal(line, pos);
}

}  // namespace torvek::number
