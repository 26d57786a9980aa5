// FormatSingle: the printed examples, and agreement with an exact string-based GMP reference on
// random bit patterns and on the values where rounding or the choice of form turns over.

#include "number/format_single.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format_single_reference.hpp"

namespace torvek::number {
namespace {

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string Text(float value) { return std::string(FormatSingle(value).view()); }

struct Example {
  std::uint32_t bits;
  const char* value;    // what the single is named by, with its exact value where it differs
  const char* printed;  // as PrintSingle prints it: FormatSingle's text and one trailing blank
};

// The examples of the printed form. Values are given by their bits; the names are the decimals
// whose nearest single they are.
constexpr Example kExamples[] = {
    {0x00000000, "0", " 0 "},
    {0x80000000, "negative zero", " 0 "},
    {0x3F800000, "1", " 1 "},
    {0xBF800000, "-1", "-1 "},
    {0x3F000000, "0.5", " .5 "},
    {0xBF000000, "-0.5", "-.5 "},
    {0x3DCCCCCD, "0.1 (0.100000001490116...)", " .1 "},
    {0x3D4CCCCD, "0.05 (0.0500000007450581...)", " .05 "},
    {0x3F2AAAAB, "2/3 (0.666666686534882...)", " .6666667 "},
    {0x42F6E979, "123.456 (123.456001281738...)", " 123.456 "},
    {0x47F1205A, "123456.7 (123456.703125)", " 123456.7 "},
    {0x49742400, "1000000", " 1000000 "},
    {0x4996B438, "1234567", " 1234567 "},
    {0x4B189680, "10000000", " 1E+07 "},
    {0x4B3C614E, "12345678", " 1.234568E+07 "},
    {0x4B3C6141, "12345665", " 1.234567E+07 "},
    {0x4B800000, "16777216 = 2^24", " 1.677722E+07 "},
    {0x3DA40000, "0.080078125 = 41/512", " 8.007813E-02 "},
    {0x3C4A4533, "0.0123456 (0.0123455999419...)", " .0123456 "},
    {0x3AA1D132, "0.001234567 (0.00123456702567...)", " 1.234567E-03 "},
    {0x33D6BF95, "0.0000001 (1.00000001168610E-7)", " .0000001 "},
    {0x3400D959, "0.00000012 (1.19999995717990E-7)", " 1.2E-07 "},
    {0x322BCC77, "0.00000001 (9.99999993922529E-9)", " 1E-08 "},
    {0x3727C5AC, "1E-5 (9.99999974737875E-6)", " .00001 "},
    {0x38D1B717, "1E-4 (9.99999974737875E-5)", " .0001 "},
    {0x3F7FFFFF, "0.99999994 = 1 - 2^-24", " .9999999 "},
    {0x61021AB1, "1.5E+20 (150000003006131601408)", " 1.5E+20 "},
    {0x7F7FC99E, "3.4E+38 (3.39999995214436E+38)", " 3.4E+38 "},
    {0xFF7FC99E, "-3.4E+38", "-3.4E+38 "},
    {0x7F7FFFFF, "largest finite, (2 - 2^-23) * 2^127", " 3.402823E+38 "},
    {0x00000001, "smallest positive, 2^-149", " 1.401298E-45 "},
};

TEST(FormatSingleTest, PrintsTheExamples) {
  for (const Example& example : kExamples) {
    EXPECT_EQ(Text(FromBits(example.bits)) + " ", example.printed) << example.value;
  }
}

// The exact values behind the example bits: the names above are what the singles stand for.
TEST(FormatSingleTest, ExampleBitsHoldTheNamedValues) {
  EXPECT_EQ(FromBits(0x4B189680), 1e7f);
  EXPECT_EQ(FromBits(0x4B3C6141), 12345665.0f);
  EXPECT_EQ(FromBits(0x4B800000), 16777216.0f);
  EXPECT_EQ(FromBits(0x3DA40000), 41.0f / 512.0f);
  EXPECT_EQ(FromBits(0x3F7FFFFF), 1.0f - 0x1p-24f);
  EXPECT_EQ(FromBits(0x00000001), 0x1p-149f);
  EXPECT_EQ(FromBits(0x7F7FFFFF), 0x1.fffffep127f);
}

class FormatSingleReferenceTest : public ::testing::Test {
 protected:
  void ExpectAgrees(std::uint32_t bits) {
    const float value = FromBits(bits);
    ASSERT_EQ(Text(value), reference_.Format(value).text) << std::hex << "bits 0x" << bits;
  }

  // The largest positive finite bit pattern whose value is at most num / den * 10^p (exact),
  // by bisection over the bit patterns, which order the positive singles.
  std::uint32_t AtOrBelow(unsigned long num, unsigned long den, int p) {
    mpq_t target, x;
    mpq_init(target);
    mpq_init(x);
    mpz_t power;
    mpz_init(power);
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(p < 0 ? -p : p));
    mpq_set_ui(target, num, den);
    mpq_canonicalize(target);
    if (p >= 0) {
      mpz_mul(mpq_numref(target), mpq_numref(target), power);
    } else {
      mpz_mul(mpq_denref(target), mpq_denref(target), power);
    }
    mpq_canonicalize(target);
    std::uint32_t lo = 0, hi = 0x7F7FFFFF;  // value(lo) <= target is kept true
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo + 1) / 2;
      ExactValue(mid, x);
      if (mpq_cmp(x, target) <= 0) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    mpz_clear(power);
    mpq_clear(x);
    mpq_clear(target);
    return lo;
  }

  // The neighbourhood of a bit pattern: five below to five above, both signs.
  void ExpectAgreesAround(std::uint32_t bits) {
    for (std::uint32_t b = bits > 5 ? bits - 5 : 0; b <= bits + 5 && b <= 0x7F7FFFFF; ++b) {
      ExpectAgrees(b);
      ExpectAgrees(b | 0x80000000u);
    }
  }

  static void ExactValue(std::uint32_t bits, mpq_t x) {
    const unsigned biased = (bits >> 23) & 0xFF;
    const unsigned long m = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000u);
    const int k = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    mpq_set_ui(x, m, 1);
    if (k >= 0) {
      mpq_mul_2exp(x, x, static_cast<mp_bitcnt_t>(k));
    } else {
      mpq_div_2exp(x, x, static_cast<mp_bitcnt_t>(-k));
    }
  }

  test::FormatReference reference_;
};

TEST_F(FormatSingleReferenceTest, ReferencePrintsTheExamples) {
  // The reference itself is held to the examples before it judges anything else.
  for (const Example& example : kExamples) {
    EXPECT_EQ(reference_.Format(FromBits(example.bits)).text + " ", example.printed) << example.value;
  }
}

TEST_F(FormatSingleReferenceTest, AgreesOnRandomBitPatterns) {
  std::mt19937 random(20261222);
  int compared = 0;
  while (compared < 300000) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    if (((bits >> 23) & 0xFF) == 0xFF) continue;  // infinities and NaNs have no text
    ExpectAgrees(bits);
    ++compared;
  }
}

TEST_F(FormatSingleReferenceTest, AgreesOnSubnormals) {
  for (std::uint32_t bits = 1; bits <= 64; ++bits) ExpectAgrees(bits);
  std::mt19937 random(149);
  for (int i = 0; i < 20000; ++i) ExpectAgrees(static_cast<std::uint32_t>(random()) & 0x807FFFFFu);
  ExpectAgreesAround(0x007FFFFF);  // the largest subnormal and the smallest normal
}

TEST_F(FormatSingleReferenceTest, AgreesAtTheEnds) {
  ExpectAgreesAround(0x00000005);  // the smallest singles
  ExpectAgreesAround(0x7F7FFFFA);  // the largest ones
}

TEST_F(FormatSingleReferenceTest, AgreesAroundPowersOfTen) {
  // 10^p itself: the digits turn over and the exponent steps.
  for (int p = -45; p <= 38; ++p) ExpectAgreesAround(AtOrBelow(1, 1, p));
}

TEST_F(FormatSingleReferenceTest, AgreesWhereSevenDigitsTurnOver) {
  // 9999999.5 * 10^p rounds to 10^(p+7): seven nines carry. 10000005 * 10^p is the first
  // half-way point above a power of ten, 1234567.5 * 10^p an ordinary one.
  for (int p = -52; p <= 31; ++p) {
    ExpectAgreesAround(AtOrBelow(19999999, 2, p));
    ExpectAgreesAround(AtOrBelow(10000005, 1, p));
    ExpectAgreesAround(AtOrBelow(2469135, 2, p));
  }
}

TEST_F(FormatSingleReferenceTest, AgreesWhereTheFormChanges) {
  // Plain holds up to 7 integer digits and 7 decimals; one more of either goes exponential.
  const std::uint32_t around[] = {
      AtOrBelow(99999995, 1, -1),   // 9999999.5: " 1E+07" above, " 9999999" below
      AtOrBelow(1, 1, 7),           // 10^7
      AtOrBelow(1, 1, -7),          // .0000001
      AtOrBelow(95, 1, -9),         // .000000095: " 9.5E-08"
      AtOrBelow(99999995, 1, -15),  // 9.9999995E-08 rounds up to .0000001
      AtOrBelow(12345675, 1, -14),  // .00000012345675
  };
  for (std::uint32_t bits : around) ExpectAgreesAround(bits);
}

TEST(FormatSingleFormTest, PlainAndExponentialBoundaries) {
  // Values whose text is fixed by the rules alone, on both sides of each boundary.
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {9999999.0f, " 9999999"},
      {10000001.0f, " 1E+07"},    // rounds to 7 digits: 1.000000E+07, zeros dropped
      {1e6f + 0.5f, " 1000001"},  // 1000000.5: the eighth digit is 5, up
      {1234567.5f, " 1234568"},   // exact half at the eighth digit: up
      {-1234566.5f, "-1234567"},  // away from zero for negatives too
      {0.25f, " .25"},
      {1.5f, " 1.5"},
      {100.0f, " 100"},
      {0x1p-24f, " 5.960464E-08"},  // 5.9604644775390625E-8, 17 digits ending in 5
      {0x1p100f, " 1.267651E+30"},
      {-0x1p-149f, "-1.401298E-45"},
      {0x1.fffffcp-127f, " 1.175494E-38"},  // the largest subnormal, 2^-126 - 2^-149
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace torvek::number
