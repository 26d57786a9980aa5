// Number scanner: the answer syntax (where an item ends, its value, its errors) and the exact
// decimal conversion, checked against rational arithmetic.
#include "number/number_scan.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "model/number_scan_model.hpp"

namespace torvek::number {
namespace {

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

const char* ErrorName(ScanError e) {
  switch (e) {
    case ScanError::None: return "None";
    case ScanError::Overflow: return "Overflow";
    case ScanError::TypeMismatch: return "TypeMismatch";
  }
  return "?";
}

// ---- The syntax and values of typed answers.

constexpr std::size_t kAnyEnd = ~std::size_t{0};

struct Case {
  constexpr Case(const char* l, ScanError e, std::uint32_t b, std::size_t n = kAnyEnd)
      : line(l), error(e), bits(b), end(n) {}
  const char* line;
  ScanError error;
  std::uint32_t bits;  // the single, when error is None
  std::size_t end;     // where the item ends, when it matters
};

constexpr ScanError kOk = ScanError::None;
constexpr ScanError kOverflow = ScanError::Overflow;
constexpr ScanError kMismatch = ScanError::TypeMismatch;

void CheckCases(const Case* begin, const Case* finish) {
  for (const Case* c = begin; c != finish; ++c) {
    const NumberScan scan = ScanNumber(c->line, 0);
    const std::string line = c->line;  // a long one shown by its ends
    const std::string shown = line.size() <= 80 ? line : line.substr(0, 20) + "..." + line.substr(line.size() - 20);
    SCOPED_TRACE("line \"" + shown + "\"");
    EXPECT_STREQ(ErrorName(scan.error), ErrorName(c->error));
    if (c->error == kOk) {
      EXPECT_EQ(Bits(scan.value), c->bits) << std::hex;
    }
    if (c->end != kAnyEnd) {
      EXPECT_EQ(scan.end, c->end);
    }
  }
}

TEST(ScanNumber, DecimalValues) {
  static const Case cases[] = {
      {"1", kOk, 0x3F800000, 1},
      {"0.1", kOk, 0x3DCCCCCD, 3},
      {"  -  5", kOk, 0xC0A00000, 6},
      {"1 2 3", kOk, 0x42F60000, 5},
      {"1 2 3  ", kOk, 0x42F60000, 5},  // trailing blanks are the caller's
      {"- 1 2 . 5 E 1", kOk, 0xC2FA0000, 13},
      {"\t1\r2\n", kOk, 0x41400000, 4},
      {"", kOk, 0x00000000, 0},
      {"-0", kOk, 0x00000000, 2},
      {"-", kOk, 0x00000000, 1},
      {".", kOk, 0x00000000, 1},
      {"..", kOk, 0x00000000, 2},
      {"E5", kOk, 0x00000000, 2},
      {"-0.000E-5", kOk, 0x00000000, 9},
      {"1E-50", kOk, 0x00000000},
      {"7E-46", kOk, 0x00000000},
      {"-1E-50", kOk, 0x80000000},  // nonzero digits: the sign survives the underflow
      {"1E-45", kOk, 0x00000001},
      {"1E", kOk, 0x3F800000, 2},
      {"1E+", kOk, 0x3F800000, 3},
      {"1D3", kOk, 0x447A0000},
      {"1d3", kOk, 0x447A0000},
      {"1e3", kOk, 0x447A0000},
      {".5e1", kOk, 0x40A00000},
      {"00012.5000", kOk, 0x41480000},
      {"0.00123E3", kOk, 0x3F9D70A4},
      {"1E99999999999", kOverflow, 0},  // exponent held at 32767
      {"1E-99999", kOk, 0x00000000},
      {"3.4028235E38", kOk, 0x7F7FFFFF},
      {"-3.4028235E38", kOk, 0xFF7FFFFF},
      {"3.40282357E38", kOverflow, 0},
      {"3.40282356E38", kOk, 0x7F7FFFFF},
      {"1E39", kOverflow, 0},
      // Just below the single overflow threshold (2 - 2^-24) * 2^127: rounds up to it in double.
      {"340282356779733661637539395458142568448", kOverflow, 0},
      {"3.40282356779733661E38", kOverflow, 0},
      {"3.4028235677973365E38", kOverflow, 0},     // within half a double ulp of it
      {"3.4028235677973364E38", kOk, 0x7F7FFFFF},  // nearer the double below
      // Around half the smallest subnormal, 2^-150: the halfway double ties to even (zero).
      {"7.00649232162408535E-46", kOk, 0x00000000},
      {"7.0064923216240862E-46", kOk, 0x00000001},
      {"-1E39", kOverflow, 0},
      {"1E309", kOverflow, 0},
      {"1E99999", kOverflow, 0},
      {"1.0000000596046448", kOk, 0x3F800000},           // rounds to the halfway point in double first
      {"16777217.000000000000000001", kOk, 0x4B800000},  // digits past the 18th are dropped
      {"123456789012345678901234", kOk, 0x65D124D9},
  };
  CheckCases(std::begin(cases), std::end(cases));
}

// The exponent's digits are held at a magnitude of 32767 as they are read: beyond, the exponent
// is 32767 whatever the digits, and no count of digits wraps a machine word. A mantissa of
// 10^-32767 shows the hold itself (with exponents of 32767 and 32768 it is 1 both times); digits
// worth 2^32 or 2^32 + 1 are what a 32-bit exponent read without the hold wraps to 0 or 1.
TEST(ScanNumber, TheExponentIsHeldAt32767) {
  const std::string tiny = "0." + std::string(32766, '0') + "1E";  // 10^-32767, then the exponent
  const std::string lines[] = {tiny + "32767", tiny + "32768", tiny + "+99999999999", tiny + "4294967297",
                               "1E4294967296", "1E4294967297", "-1E-4294967296",      "1E-4294967297"};
  const Case cases[] = {
      {lines[0].c_str(), kOk, 0x3F800000}, {lines[1].c_str(), kOk, 0x3F800000},  // 10^-32767 * 10^32767, not * 10^32768
      {lines[2].c_str(), kOk, 0x3F800000}, {lines[3].c_str(), kOk, 0x3F800000}, {lines[4].c_str(), kOverflow, 0},
      {lines[5].c_str(), kOverflow, 0},    {lines[6].c_str(), kOk, 0x80000000},  // too small: the sign stays
      {lines[7].c_str(), kOk, 0x00000000},
  };
  CheckCases(std::begin(cases), std::end(cases));
}

TEST(ScanNumber, WhereTheNumberEnds) {
  // The caller refuses each of these because something other than blanks follows `end`.
  static const Case cases[] = {
      {"12abc", kOk, 0x41400000, 2}, {"12 abc", kOk, 0x41400000, 2},   {"1,2", kOk, 0x3F800000, 1},
      {"1.2.3", kOk, 0x3F99999A, 3}, {"...", kOk, 0x00000000, 2},      {"..5", kOk, 0x00000000, 2},
      {"--5", kOk, 0x00000000, 1},   {"+-5", kOk, 0x00000000, 1},      {"1-2", kOk, 0x3F800000, 1},
      {"1EX", kOk, 0x3F800000, 2},   {"1E5E5", kOk, 0x47C35000, 3},    {"1E+-5", kOk, 0x3F800000, 3},
      {"1E5-", kOk, 0x47C35000, 3},  {"1E5.5", kOk, 0x47C35000, 3},    {"&H 1F", kOk, 0x00000000, 2},
      {"&18", kOk, 0x3F800000, 2},   {"&HFFFF &", kOk, 0xBF800000, 6},  // no blank before the suffix of an &-number
      {"1E39x", kOverflow, 0, 4},                                       // the conversion error comes first
  };
  CheckCases(std::begin(cases), std::end(cases));
}

TEST(ScanNumber, TypeSuffixes) {
  static const Case cases[] = {
      {"12%", kOk, 0x41400000, 3},
      {"12&", kOk, 0x41400000, 3},
      {"12#", kOk, 0x41400000, 3},
      {"12 !", kOk, 0x41400000, 4},
      {"1.5!", kOk, 0x3FC00000, 4},
      {"- 3 2 7 6 8 %", kOk, 0xC7000000, 13},
      {"32767%", kOk, 0x46FFFE00},
      {"-0%", kOk, 0x00000000},
      {"-2147483648&", kOk, 0xCF000000},
      {"0000000000002147483647&", kOk, 0x4F000000},
      {"1.5%", kMismatch, 0, 4},
      {"1.%", kMismatch, 0},
      {"40000%", kMismatch, 0},
      {"32768%", kMismatch, 0},
      {"1E2%", kMismatch, 0},
      {"1E2&", kMismatch, 0},
      {"2147483648&", kMismatch, 0},
      {"99999999999999999999999&", kMismatch, 0},
      {"%", kMismatch, 0, 1},  // no digit: no whole number
      {"-&", kMismatch, 0, 2},
      {"1E39%", kOverflow, 0},  // conversion before the suffix check
  };
  CheckCases(std::begin(cases), std::end(cases));
}

TEST(ScanNumber, HexAndOctal) {
  static const Case cases[] = {
      {"&H1F", kOk, 0x41F80000, 4},
      {"&h1f", kOk, 0x41F80000, 4},
      {"  &O17", kOk, 0x41700000, 6},
      {"&17", kOk, 0x41700000, 3},
      {"&o-17", kOk, 0xC1700000, 5},
      {"&HFFFF", kOk, 0xBF800000, 6},
      {"&H8000", kOk, 0xC7000000},
      {"&HFFFF&", kOk, 0x477FFF00, 7},
      {"&H10000", kOk, 0x47800000},
      {"&H-1", kOk, 0xBF800000},
      {"&HFFFFFFFF", kOk, 0xBF800000},
      {"&H7FFFFFFF", kOk, 0x4F000000},
      {"&H-8000", kOk, 0xC7000000},  // 0xFFFF8000: upper half not zero, read in 32 bits
      {"&H", kOk, 0x00000000, 2},
      {"&O", kOk, 0x00000000, 2},
      {"&", kOk, 0x00000000, 1},
      {"&H-", kOk, 0x00000000, 3},
      {"&H-0", kOk, 0x00000000},
      {"&Hx", kOk, 0x00000000, 2},
      // Whole-number ranges.
      {"&HFFFF%", kOk, 0xBF800000, 7},
      {"&H8000%", kOk, 0xC7000000},
      {"&H10000%", kMismatch, 0},
      {"&H7FFFFFFF&", kOk, 0x4F000000},
      {"&HFFFFFFFF%", kMismatch, 0, 11},
      {"&HFFFFFFFF&", kMismatch, 0},
      {"&H80000000&", kMismatch, 0},
      {"&H-80000000&", kOk, 0xCF000000},  // exactly 2^31 with "-" is -2147483648
      {"&H-80000001&", kMismatch, 0},
      {"&H-7FFF%", kOk, 0xC6FFFE00},  // 0xFFFF8001 read in 32 bits is -32767: in range
      {"&H1F!", kOk, 0x41F80000, 5},
      {"&H1F#", kOk, 0x41F80000, 5},
      // Digits worth 2^32 or more: Overflow; the item takes in its whole digit run.
      {"&H100000000", kOverflow, 0, 11},
      {"&O40000000000", kOverflow, 0, 13},
      {"&H1000000000001%", kOverflow, 0, 16},
      {"&HFFFFFFFF0", kOverflow, 0},
  };
  CheckCases(std::begin(cases), std::end(cases));
}

TEST(ScanNumber, StartsAtTheGivenPosition) {
  const NumberScan scan = ScanNumber("12, 34", 3);
  EXPECT_EQ(scan.error, kOk);
  EXPECT_EQ(Bits(scan.value), 0x42080000u);
  EXPECT_EQ(scan.end, 6u);
  EXPECT_EQ(ScanNumber("12", 2).end, 2u);
  // A number is never read past the end of the view, whatever follows in memory.
  EXPECT_EQ(Bits(ScanNumber(std::string_view("123", 2), 0).value), 0x41400000u);
}

// ---- Typed forms against exact arithmetic.

// Random samples typed with the point anywhere, leading zeros, digits past the 18th and
// blanks: the scan must find the same N and scale.
TEST(RandomDecimals, TypedFormsReachTheSameValue) {
  model::DecimalSampler sampler(20261222);
  std::mt19937_64& rng_ = sampler.rng();
  std::uniform_int_distribution<int> choose(0, 99);
  for (int i = 0; i < 3000; ++i) {
    const model::DecimalSample s = sampler.Next();
    std::string digits = s.n.get_str();
    const int extra = choose(rng_) % 8;  // dropped digits
    for (int k = 0; k < extra; ++k) digits += static_cast<char>('0' + choose(rng_) % 10);
    const int lead = choose(rng_) % 4;  // lead > 0: "0." and lead - 1 zeros before the digits
    const int zeros = lead > 0 ? lead - 1 : 0;
    const int point = lead > 0 ? 0 : choose(rng_) % (static_cast<int>(digits.size()) + 1);
    // value = 0.digits * 10^(point - zeros + exponent) = n * 10^scale (extra digits dropped)
    const int exponent = s.scale + 18 - point + zeros;
    std::string line = s.negative ? "-" : (choose(rng_) < 20 ? "+" : "");
    if (lead > 0) line += "0." + std::string(static_cast<std::size_t>(zeros), '0');
    for (int k = 0; k < static_cast<int>(digits.size()); ++k) {
      if (lead == 0 && k == point) line += '.';
      line += digits[static_cast<std::size_t>(k)];
      if (choose(rng_) < 5) line += ' ';
    }
    if (lead == 0 && point == static_cast<int>(digits.size()) && choose(rng_) < 50) line += '.';
    if (exponent != 0 || choose(rng_) < 50) {
      line += choose(rng_) < 50 ? (choose(rng_) < 50 ? "E" : "e") : (choose(rng_) < 50 ? "D" : "d");
      line += std::to_string(exponent);
    }
    SCOPED_TRACE(line);
    const model::Outcome expected = model::ModelDecimal(s.negative, s.n, s.scale);
    const NumberScan scan = ScanNumber(line, 0);
    ASSERT_EQ(scan.end, line.find_last_not_of(' ') + 1);
    ASSERT_EQ(scan.error == ScanError::Overflow, expected.overflow);
    if (!expected.overflow) {
      ASSERT_EQ(Bits(scan.value), expected.bits);
    }
  }
}

// The scale is limited before the conversion: "1E-99999" and "1E-400" both use e = -346.
TEST(DecimalScale, IsLimitedToItsRange) {
  const model::Outcome low = model::ModelDecimal(false, mpz_class("100000000000000000"), -346);
  EXPECT_EQ(Bits(ScanNumber("1E-400", 0).value), low.bits);
  EXPECT_EQ(ScanNumber(std::string(400, '9'), 0).error, ScanError::Overflow);
  EXPECT_EQ(Bits(ScanNumber("0." + std::string(300, '0') + "1E300", 0).value),
            model::ModelDecimal(false, mpz_class("100000000000000000"), -18).bits);
}

// ---- The caller's floating-point settings do not leak into the conversion, and are given back.

TEST(ForeignRounding, TheCallersSseRoundingModeChangesNothing) {
  const std::uint32_t expected = Bits(ScanNumber("0.1", 0).value);
  ASSERT_EQ(expected, 0x3DCCCCCDu);
  const int saved = std::fegetround();
  for (const int mode : {FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD}) {
    std::fesetround(mode);
    const std::uint32_t got = Bits(ScanNumber("0.1", 0).value);
    const std::uint32_t tie = Bits(ScanNumber("1.0000000596046448", 0).value);
    std::fesetround(saved);
    EXPECT_EQ(got, expected) << "rounding mode " << mode;
    EXPECT_EQ(tie, 0x3F800000u) << "rounding mode " << mode;
  }
}

#if !TORVEK_ARITHMETIC_SOFT

class ForeignControlWord : public testing::Test {
 protected:
  static std::uint16_t Get() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
  }
  static void Set(std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
  void SetUp() override { saved_ = Get(); }
  void TearDown() override { Set(saved_); }
  std::uint16_t saved_ = 0;
};

TEST_F(ForeignControlWord, DoesNotChangeTheResult) {
  const char* lines[] = {"1.0000000596046448",         "0.1", "123456789012345678901234", "1E-45", "3.4028235E38",
                         "16777217.000000000000000001"};
  for (const char* line : lines) {
    Set(saved_);
    const std::uint32_t expected = Bits(ScanNumber(line, 0).value);
    // Precision 53 bits and rounding toward zero; then precision 24 bits and rounding up.
    for (std::uint16_t cw : {std::uint16_t{0x0E7F}, std::uint16_t{0x087F}}) {
      Set(cw);
      const NumberScan scan = ScanNumber(line, 0);
      const std::uint16_t after = Get();
      Set(saved_);
      EXPECT_EQ(after, cw) << line;
      EXPECT_EQ(Bits(scan.value), expected) << line << " under control word " << std::hex << cw;
    }
  }
}

#endif

}  // namespace
}  // namespace torvek::number
