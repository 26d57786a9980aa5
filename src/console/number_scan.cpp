// The number scanner: syntax of one answer item and its exact conversion to single.
//
// The scan is a single left-to-right pass over the line; it never looks further ahead than the
// blanks before the next character. The decimal conversion keeps only what the rounding needs:
// N (the first 18 significant digits), K (the place of the first significant digit) and the
// exponent; whole-number facts for the "%" and "&" suffixes are kept beside it.
#include "console/number_scan.hpp"

#include "calc/extended.hpp"

#include <cassert>

namespace torvek::console {

// ---------------------------------------------------------------------------------------------
// Power-of-ten factors.
//
// Derivation: for k = digit * 8^place, the exact rational 10^k (or 1/10^k, not the reciprocal of
// a rounded 10^k) is written as M * 2^q with 2^63 <= M < 2^64 rounded to nearest, ties to even,
// and printed as a hexadecimal literal with the first hex digit holding the integer bit and three
// more bits, then 15 hex digits (4 + 60 = 64 bits). 10^1 .. 10^27 have at most 64 significant
// bits after removing their factor 2^k, so the entries up to 10^24 are exact; every other entry
// is rounded. number_scan_test proves each entry against exact GMP arithmetic.
const long double kTenPowerFactors[2][3][8] = {
    {
        // 10^d, d = 0..7 (all exact)
        {1.0L, 0xA.000000000000000p+0L, 0xC.800000000000000p+3L, 0xF.A00000000000000p+6L,
         0x9.C40000000000000p+10L, 0xC.350000000000000p+13L, 0xF.424000000000000p+16L,
         0x9.896800000000000p+20L},
        // 10^(8d): 10^8, 10^16, 10^24 exact; 10^32 .. 10^56 rounded
        {1.0L, 0xB.EBC200000000000p+23L, 0x8.E1BC9BF04000000p+50L, 0xD.3C21BCECCEDA100p+76L,
         0x9.DC5ADA82B70B59Ep+103L, 0xE.B194F8E1AE525FDp+129L, 0xA.F298D050E4395D7p+156L,
         0x8.2818F1281ED44A0p+183L},
        // 10^(64d): 10^64 .. 10^448 rounded
        {1.0L, 0xC.2781F49FFCFA6D5p+209L, 0x9.3BA47C980E98CE0p+422L, 0xE.070F78D3927556Bp+634L,
         0xA.A7EEBFB9DF9DE8Ep+847L, 0x8.1842F29F2CCE376p+1060L, 0xC.4C5E310AEF8AA17p+1272L,
         0x9.57A4AE1EBF7F3D4p+1485L},
    },
    {
        // 10^-d, d = 0..7
        {1.0L, 0xC.CCCCCCCCCCCCCCDp-7L, 0xA.3D70A3D70A3D70Ap-10L, 0x8.3126E978D4FDF3Bp-13L,
         0xD.1B71758E219652Cp-17L, 0xA.7C5AC471B478423p-20L, 0x8.637BD05AF6C69B6p-23L,
         0xD.6BF94D5E57A42BCp-27L},
        // 10^(-8d)
        {1.0L, 0xA.BCC77118461CEFDp-30L, 0xE.69594BEC44DE15Bp-57L, 0x9.ABE14CD44753B53p-83L,
         0xC.FB11EAD453994BAp-110L, 0x8.B61313BBABCE2C6p-136L, 0xB.B127C53B17EC159p-163L,
         0xF.B158592BE068D2Fp-190L},
        // 10^(-64d)
        {1.0L, 0xA.87FEA27A539E9A5p-216L, 0xD.DD0467C64BCE4A1p-429L, 0x9.1FF83775423CC06p-641L,
         0xC.0314325637A193Ap-854L, 0xF.D00B897478238D1p-1067L, 0xA.686E3E8B11B0858p-1279L,
         0xD.B377599B6074245p-1492L},
    },
};

namespace {

// The Extended steps run under the run's settings (calc::RunSettingsScope: every exception
// masked, 64-bit significand, nearest). The products of the scaling stay far inside the Extended
// range (10^-329 < |x| < 10^332), so nothing but "inexact" can be flagged there; the store to
// double may flag underflow, which the scope clears before the caller's settings come back.
using calc::RunSettingsScope;
using calc::Settle;

long double ScaleUnguarded(std::uint64_t n, int scale) {
  assert(scale >= kMinDecimalScale && scale <= kMaxDecimalScale);
  const int sign = scale < 0 ? 1 : 0;
  unsigned magnitude = static_cast<unsigned>(scale < 0 ? -scale : scale);
  assert(magnitude < 512);  // three octal digits
  long double x = static_cast<long double>(n);  // exact: n < 2^64
  Settle(x);
  for (int place = 0; place < 3; ++place, magnitude >>= 3) {
    const unsigned digit = magnitude & 7u;
    if (digit == 0) continue;
    x *= kTenPowerFactors[sign][place][digit];
    Settle(x);
  }
  return x;
}

// (2 - 2^-53) * 2^1023 = 2^1024 - 2^970: the smallest magnitude that rounds to infinity in double.
constexpr long double kDoubleOverflow = 0x1.fffffffffffff8p+1023L;
// (2 - 2^-24) * 2^127: the smallest magnitude that rounds to infinity in single.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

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
  scan.value = static_cast<float>(value);  // round to nearest single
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
    if (e < kMinDecimalScale) e = kMinDecimalScale;
    if (e > kMaxDecimalScale) e = kMaxDecimalScale;
    const SingleConversion converted = DecimalToSingle(negative, n, static_cast<int>(e));
    if (converted.error != ScanError::None) {
      scan.error = converted.error;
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

long double ScaleByPowerOfTen(std::uint64_t n, int scale) {
  RunSettingsScope settings;
  long double x = ScaleUnguarded(n, scale);
  Settle(x);
  return x;
}

SingleConversion DecimalToSingle(bool negative, std::uint64_t n, int scale) {
  assert(n >= 100000000000000000u && n < 1000000000000000000u);
  SingleConversion result;
  double d;
  {
    RunSettingsScope settings;
    // Unpack and compute: x = N * 10^e with three roundings to 64 bits.
    long double x = ScaleUnguarded(n, scale);
    // Round to double; reject what would become infinity there.
    if (x >= kDoubleOverflow) {
      result.error = ScanError::Overflow;
      return result;
    }
    d = static_cast<double>(x);  // x87 store: nearest, subnormal or zero below the normal range
    Settle(d);
  }
  // Round to single; reject what would become infinity there.
  if (d >= kSingleOverflow) {
    result.error = ScanError::Overflow;
    return result;
  }
  if (negative) d = -d;
  result.value = static_cast<float>(d);  // SSE conversion: nearest, subnormal or zero
  return result;
}

NumberScan ScanNumber(std::string_view line, std::size_t pos) {
  assert(pos <= line.size());
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '&') return ScanRadix(line, pos);
  return ScanDecimal(line, pos);
}

}  // namespace torvek::console
