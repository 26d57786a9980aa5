// The number scanner: syntax of one answer item and its exact conversion to single.
//
// The scan is a single left-to-right pass over the line; it never looks further ahead than the
// blanks before the next character. The decimal conversion keeps only what the rounding needs:
// N (the first 18 significant digits), K (the place of the first significant digit) and the
// exponent; whole-number facts for the "%" and "&" suffixes are kept beside it.
#include "console/number_scan.hpp"

#include "arith/extended.hpp"
#include "arith/ten_powers.hpp"

#include <cassert>

namespace torvek::console {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSuffix(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole-number facts of an item, used only by the "%" and "&" suffixes.
struct WholeFacts {
  bool in16 = false;  // a whole number within -32768 .. 32767
  bool in32 = false;  // a whole number within -2147483648 .. 2147483647
};

// Checks the suffix against the item: "!" and "#" never change anything; "%" and "&" need the
// whole-number fact of their width.
ScanError SuffixError(char suffix, WholeFacts facts) {
  if (suffix == '%' && !facts.in16) return ScanError::TypeMismatch;
  if (suffix == '&' && !facts.in32) return ScanError::TypeMismatch;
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
  const std::uint32_t bits =
      negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(digits))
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
  WholeFacts facts;
  if (digits < 0x80000000u || (negative && digits == 0x80000000u)) {
    facts.in32 = true;
    facts.in16 = value >= -32768 && value <= 32767;
  }
  scan.value = arith::SingleFromInt32(value);  // round to nearest single
  scan.error = SuffixError(suffix, facts);
  return scan;
}

// ---------------------------------------------------------------------------------------------
// Decimal numbers. `i` is the first position after the leading blanks.
NumberScan ScanDecimal(std::string_view line, std::size_t i) {
  const std::size_t size = line.size();
  std::size_t end = i;  // after the last character taken
  // Next non-blank position from j.
  auto skip = [&](std::size_t j) {
    while (j < size && IsBlank(line[j])) ++j;
    return j;
  };

  // 1. Sign.
  bool negative = false;
  if (i < size && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    end = ++i;
  }

  // 2. Mantissa: digits with at most one point.
  std::uint64_t n = 0;           // the first kSignificantDigits significant digits
  std::int64_t significant = 0;  // significant digits seen (from the first nonzero one)
  std::int64_t wholeSig = 0;     // of those, the ones before the point
  std::int64_t fracZeros = 0;    // zeros after the point before the first significant digit
  bool anyDigit = false;
  bool point = false;
  bool zeroByPoints = false;  // ".." before any digit: the number is zero and complete
  std::uint64_t whole = 0;    // digit value for the whole-number facts, saturating above 2^32
  for (;;) {
    const std::size_t j = skip(i);
    if (j >= size) break;
    const char c = line[j];
    if (IsDigit(c)) {
      const unsigned d = static_cast<unsigned>(c - '0');
      anyDigit = true;
      if (significant > 0 || d != 0) {
        if (significant < kSignificantDigits) n = n * 10 + d;
        ++significant;
        if (!point) ++wholeSig;
      } else if (point) {
        ++fracZeros;
      }
      if (whole <= 0xFFFFFFFFu) whole = whole * 10 + d;
    } else if (c == '.') {
      if (point && anyDigit) break;  // "1.2.3" ends before the second point
      if (point) zeroByPoints = true;
      point = true;
    } else {
      break;
    }
    end = i = j + 1;
    if (zeroByPoints) break;
  }

  // 3. Exponent: E or D, optional sign, digits (none is allowed), magnitude held at 32767.
  bool exponentLetter = false;
  std::int32_t exponent = 0;
  if (!zeroByPoints) {
    std::size_t j = skip(i);
    if (j < size && (Upper(line[j]) == 'E' || Upper(line[j]) == 'D')) {
      exponentLetter = true;
      end = i = j + 1;
      bool exponentNegative = false;
      j = skip(i);
      if (j < size && (line[j] == '+' || line[j] == '-')) {
        exponentNegative = line[j] == '-';
        end = i = j + 1;
      }
      for (j = skip(i); j < size && IsDigit(line[j]); j = skip(i)) {
        exponent = exponent * 10 + (line[j] - '0');
        if (exponent > 32767) exponent = 32767;
        end = i = j + 1;
      }
      if (exponentNegative) exponent = -exponent;
    }
  }

  // 4. Type suffix, blanks allowed before it.
  char suffix = 0;
  if (const std::size_t j = skip(i); j < size && IsSuffix(line[j])) {
    suffix = line[j];
    end = j + 1;
  }

  NumberScan scan;
  scan.end = end;

  // 5. Conversion (before the suffix check: its errors come first).
  if (significant > 0) {
    std::int64_t k = wholeSig > 0 ? wholeSig : -fracZeros;
    for (std::int64_t s = significant; s < kSignificantDigits; ++s) n *= 10;  // zero-pad N
    std::int64_t e = exponent + k - kSignificantDigits;
    if (e < arith::kMinDecimalScale) e = arith::kMinDecimalScale;
    if (e > arith::kMaxDecimalScale) e = arith::kMaxDecimalScale;
    const arith::DecimalConversion converted = arith::DecimalToSingle(negative, n, static_cast<int>(e));
    if (converted.overflow) {
      scan.error = ScanError::Overflow;
      return scan;
    }
    scan.value = converted.value;
  }  // else +0, whatever sign and exponent

  // 6. Whole-number facts: sign and digits only, at least one digit.
  WholeFacts facts;
  if (anyDigit && !point && !exponentLetter) {
    const std::int64_t signedWhole =
        negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
    facts.in16 = signedWhole >= -32768 && signedWhole <= 32767;
    facts.in32 = signedWhole >= -2147483648LL && signedWhole <= 2147483647LL;
  }
  scan.error = SuffixError(suffix, facts);
  return scan;
}

}  // namespace

NumberScan ScanNumber(std::string_view line, std::size_t pos) {
  assert(pos <= line.size());
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '&') return ScanRadix(line, pos);
  return ScanDecimal(line, pos);
}

}  // namespace torvek::console
