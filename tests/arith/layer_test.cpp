// The arithmetic layer as the program sees it, for whichever backend the build chose: the 80
// bits, the run's settings, the primitives of the power, the index step, the comparisons of
// singles, and the decimal conversion against exact rational arithmetic.
#include "arith/extended.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "arith/ten_powers.hpp"
#include "model/gmp_words.hpp"
#include "model/number_scan_model.hpp"
#include "support/extended_values.hpp"

namespace torvek::arith {
namespace {

using test::Make;
using test::Pow2;
using test::Same;
using test::X;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }
mpq_class Exact(Extended x) {
  const ExtendedBits b = ToBits(x);
  return model::ExactValue(b.significand, b.sign_exponent);
}

::testing::AssertionResult SameExtended(Extended got, Extended want) {
  if (Same(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << test::Describe(got) << ", want " << test::Describe(want);
}

TEST(Bits, RoundTripAndLayout) {
  const Extended six = X(-6.0);
  EXPECT_EQ(ToBits(six), (ExtendedBits{0xC000000000000000u, 0x8000 | (kExtendedBias + 2)}));
  EXPECT_TRUE(Same(FromSingle(-6.0f), six));
  for (const ExtendedBits b : {ExtendedBits{~std::uint64_t{0}, 0x7FFE}, ExtendedBits{1, 0x8000},
                               ExtendedBits{0x8000000000000000u, 0x7FFF}, ExtendedBits{0, 0}}) {
    EXPECT_EQ(ToBits(FromBits(b)), b);
  }
  // 10^18 - 1 needs 60 bits: exact in Extended, not in double.
  EXPECT_EQ(Exact(FromUint64(999999999999999999u)), mpq_class(mpz_class("999999999999999999")));
}

TEST(Settings, EstablishedSettingsGiveFullPrecisionAndNoFlags) {
  // An overflow leaves a failure flag standing (made at run time: CompleteHere keeps a compiler
  // from folding the product, and its flag, away).
  Extended largest = Make(false, 0x7FFE, ~std::uint64_t{0});
  CompleteHere(largest);
  ASSERT_TRUE(IsInfinite(Multiply(largest, X(2))));
  ASSERT_NE(FailureFlags(), 0);
#if !TORVEK_ARITHMETIC_SOFT
  x87::LoadControlWord(0x0C7F);  // round toward zero, precision 24 bits
#endif
  EstablishRunSettings();
  EXPECT_EQ(FailureFlags(), 0);
#if !TORVEK_ARITHMETIC_SOFT
  EXPECT_EQ(x87::CurrentControlWord(), 0x037F);
#endif
  // Full precision and round to nearest: 1/3 rounds up in the last of 64 bits.
  EXPECT_EQ(ToBits(Reciprocal(X(3))).significand, 0xAAAAAAAAAAAAAAABull);
}

TEST(Primitives, ExactCases) {
  EstablishRunSettings();
  EXPECT_TRUE(SameExtended(Fyl2x(X(3), X(8)), X(9)));
  EXPECT_TRUE(SameExtended(Fyl2x(X(-2), X(0.25)), X(4)));
  EXPECT_TRUE(SameExtended(Fyl2x(X(1e30), X(1)), X(0)));
  const PreparedLog2 two(X(2));
  EXPECT_TRUE(SameExtended(Fyl2x(X(-16445), two), X(-16445)));
  // An operand no double holds is prepared whole: log2(1 + 2^-63) is about 1.44 * 2^-63, where
  // 1 (the nearest double) would give 0.
  const Extended just_above_one = Make(false, kExtendedBias, 0x8000000000000001u);
  EXPECT_TRUE(IsPositive(Fyl2x(X(1), PreparedLog2(just_above_one))));
  EXPECT_EQ(ToBits(Fyl2x(X(1), PreparedLog2(just_above_one))).sign_exponent, kExtendedBias - 63);
  EXPECT_TRUE(SameExtended(F2xm1(X(0)), X(0)));
  EXPECT_TRUE(SameExtended(Scale(X(1.5), X(3.7)), X(12)));  // the scale is truncated
  EXPECT_TRUE(SameExtended(Scale(X(1), X(-3.7)), X(0.125)));
  EXPECT_TRUE(IsInfinite(Scale(X(1), X(16384))));
  EXPECT_NE(FailureFlags(), 0);
  EstablishRunSettings();
  EXPECT_TRUE(SameExtended(Scale(X(1), X(-16445)), Pow2(-16445)));  // smallest subnormal
  EXPECT_TRUE(SameExtended(Scale(X(1), X(-20000)), X(0)));
  EXPECT_TRUE(SameExtended(RoundToInteger(X(2.5)), X(2)));  // ties to even
  EXPECT_TRUE(SameExtended(RoundToInteger(X(3.5)), X(4)));
  EXPECT_TRUE(SameExtended(RoundToInteger(X(-2.5)), X(-2)));
  EXPECT_TRUE(SameExtended(RoundToInteger(X(-2.7)), X(-3)));
  EXPECT_EQ(FailureFlags(), 0);
}

// F2XM1(0.5) = sqrt(2) - 1: the correctly rounded value, or within one unit in the last place of
// it with the processor's own instruction.
TEST(Primitives, F2xm1OfOneHalf) {
  EstablishRunSettings();
  mpfr_t exact, rounded;
  mpfr_inits2(256, exact, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(rounded, 64);
  mpfr_sqrt_ui(exact, 2, MPFR_RNDN);
  mpfr_sub_ui(exact, exact, 1, MPFR_RNDN);  // 256 bits: far beyond what the rounding needs
  mpfr_set(rounded, exact, MPFR_RNDN);
  mpz_t m;
  mpz_init(m);
  const long e = mpfr_get_z_2exp(m, rounded);  // rounded = m * 2^e, m of 64 bits
  const Extended want = Make(false, static_cast<int>(e) + 63 + kExtendedBias, model::LowWord(m));
  mpz_clear(m);
  mpfr_clears(exact, rounded, static_cast<mpfr_ptr>(nullptr));
  const Extended got = F2xm1(X(0.5));
  const std::uint64_t g = ToBits(got).significand, w = ToBits(want).significand;
  EXPECT_EQ(ToBits(got).sign_exponent, ToBits(want).sign_exponent);
  if (kCorrectTranscendentals) {
    EXPECT_EQ(g, w);
  } else {
    EXPECT_LE(g > w ? g - w : w - g, 1u);
  }
}

TEST(StepSingle, RoundsTheExactSumToSingle) {
  EstablishRunSettings();
  EXPECT_EQ(StepSingle(-2.0f), -1.0f);
  EXPECT_EQ(StepSingle(16777215.0f), 16777216.0f);
  EXPECT_EQ(StepSingle(16777216.0f), 16777216.0f);  // 2^24 + 1 ties to even: stalled
  EXPECT_EQ(StepSingle(16777218.0f), 16777220.0f);  // 2^24 + 3 ties to even: moves by 2
  EXPECT_EQ(StepSingle(16777220.0f), 16777220.0f);
  EXPECT_EQ(StepSingle(33554432.0f), 33554432.0f);
  EXPECT_EQ(Bits(StepSingle(0.003f)), Bits(1.00300002f));
  EXPECT_EQ(Bits(StepSingle(-1.0f)), 0u);  // -1 + 1 is +0 in round to nearest
}

TEST(Singles, ComparisonsOnBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float a, b;
    bool less_or_equal;
  } cases[] = {
      {1, 2, true},          {2, 1, false},         {-0.0f, 0.0f, true},  {0.0f, -0.0f, true},
      {-1, -2, false},       {-2, -1, true},        {-1, 1, true},        {1, -1, false},
      {0x1p-149f, 0, false}, {-0x1p-149f, 0, true}, {inf, inf, true},     {-inf, 1e38f, true},
      {nan, 1, false},       {1, nan, false},       {3.4e38f, inf, true}, {16777216.0f, 16777216.0f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(SingleLessOrEqual(c.a, c.b), c.less_or_equal) << c.a << " <= " << c.b;
  EXPECT_TRUE(SingleIsZero(-0.0f));
  EXPECT_FALSE(SingleIsZero(0x1p-149f));
  EXPECT_TRUE(SameSingle(0.0f, 0.0f));
  EXPECT_FALSE(SameSingle(0.0f, -0.0f));
}

// The bound made once answers as the processor's own comparison of two singles (IEEE 754's
// a <= b) for every pair of these, NaN bounds and NaN operands included.
TEST(Singles, AnUpperBoundAdmitsWhatIsLessOrEqual) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan,  -nan,      -inf,      -3.4028235e38f, -16777216.0f, -1.0f,       -0x1p-149f,    -0.0f,
                          0.0f, 0x1p-149f, 0x1p-126f, 1.0f,           1.0000001f,   16777216.0f, 3.4028235e38f, inf};
  for (const float bound : values) {
    const SingleUpperBound upper(bound);
    for (const float a : values) EXPECT_EQ(upper.Admits(a), a <= bound) << a << " <= " << bound;
  }
}

TEST(SingleFromInt32, RoundsToNearestEven) {
  EstablishRunSettings();
  EXPECT_EQ(SingleFromInt32(-1), -1.0f);
  EXPECT_EQ(Bits(SingleFromInt32(16777217)), Bits(16777216.0f));  // a tie, to even
  EXPECT_EQ(Bits(SingleFromInt32(16777219)), Bits(16777220.0f));
  EXPECT_EQ(Bits(SingleFromInt32(2147483647)), Bits(2147483648.0f));
  EXPECT_EQ(Bits(SingleFromInt32(-2147483647 - 1)), Bits(-2147483648.0f));
}

// ---- The decimal conversion against exact arithmetic.

TEST(TenPowerFactors, EachIsThePowerOfTenRoundedTo64Bits) {
  for (int sign = 0; sign < 2; ++sign) {
    for (int place = 0; place < 3; ++place) {
      for (int digit = 0; digit < 8; ++digit) {
        SCOPED_TRACE(testing::Message() << "sign " << sign << " place " << place << " digit " << digit);
        const ExtendedBits f = kTenPowerFactors[sign][place][digit];
        EXPECT_EQ(model::ExactValue(f.significand, f.sign_exponent),
                  digit == 0 ? mpq_class(1) : model::ComputeFactor(sign == 1, place, digit));
      }
    }
  }
}

// The conversion on random samples (model::DecimalSampler), bit for bit.
TEST(DecimalConversion, EqualsTheExactModel) {
  model::DecimalSampler sampler(20261222);
  for (int i = 0; i < 4000; ++i) {
    const model::DecimalSample s = sampler.Next();
    const std::uint64_t n = std::stoull(s.n.get_str());
    SCOPED_TRACE(testing::Message() << (s.negative ? "-" : "") << s.n.get_str() << "E" << s.scale);
    // The Extended value itself, bit for bit.
    ASSERT_EQ(Exact(ScaleDecimal(n, s.scale)), model::ModelScale(s.n, s.scale));
    const model::Outcome expected = model::ModelDecimal(s.negative, s.n, s.scale);
    const DecimalConversion got = DecimalToSingle(s.negative, n, s.scale);
    ASSERT_EQ(got.overflow, expected.overflow);
    if (!expected.overflow) {
      ASSERT_EQ(Bits(got.value), expected.bits);
    }
  }
}

}  // namespace
}  // namespace torvek::arith
