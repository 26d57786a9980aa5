// The power: its case table, the negative-base rule, the range rule and the scaling overflow,
// exact powers of two, and the settings it leaves behind.
#include "summation/power.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "endings/ending.hpp"
#include "summation/term.hpp"
#include "support/extended_values.hpp"

namespace torvek::summation {
namespace {

using test::Make;
using test::Pow2;
using test::X;

std::optional<endings::RunEnding> Raised(Extended base, Extended exponent) {
  try {
    (void)Power(base, exponent);
  } catch (const endings::RunEnding& ending) {
    return ending;
  }
  return std::nullopt;
}

// Same value and same sign (so +0 and -0 differ).
::testing::AssertionResult SameExtended(Extended got, Extended want) {
  if (test::Same(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << test::Describe(got) << ", want " << test::Describe(want);
}

// An Extended as the nearest double, for comparisons with a tolerance.
double Approx(Extended x) {
  const arith::ExtendedBits b = arith::ToBits(x);
  const int field = b.sign_exponent & 0x7FFF;
  const double m = std::ldexp(static_cast<double>(b.significand), (field == 0 ? 1 : field) - 16383 - 63);
  return (b.sign_exponent & 0x8000) ? -m : m;
}

class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arith::EstablishRunSettings();
#if !TORVEK_ARITHMETIC_SOFT
    saved_ = arith::x87::CurrentControlWord();
#endif
  }
  void TearDown() override {
#if !TORVEK_ARITHMETIC_SOFT
    EXPECT_EQ(arith::x87::CurrentControlWord(), saved_);
#endif
  }
  std::uint16_t saved_ = 0;
};

struct ExactCase {
  const char* what;
  Extended base, exponent, want;
};

class PowerExact : public PowerTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(PowerExact, Value) {
  const ExactCase& c = GetParam();
  ASSERT_FALSE(Raised(c.base, c.exponent)) << c.what;
  const Extended got = Power(c.base, c.exponent);
  EXPECT_EQ(arith::FailureFlags(), 0) << c.what << ": the power leaves no failure flag set";
  EXPECT_TRUE(SameExtended(got, c.want)) << c.what;
}

const Extended k2To63 = Pow2(63);
const Extended kMinusZero = X(-0.0);

INSTANTIATE_TEST_SUITE_P(
    Table, PowerExact,
    ::testing::Values(
        // The case table.
        ExactCase{"0^0", X(0.0), X(0.0), X(1.0)}, ExactCase{"-0^-0", kMinusZero, kMinusZero, X(1.0)},
        ExactCase{"5^0", X(5.0), X(0.0), X(1.0)}, ExactCase{"(-3)^0", X(-3.0), X(0.0), X(1.0)},
        ExactCase{"0^2 is +0", X(0.0), X(2.0), X(0.0)}, ExactCase{"-0^3 is +0", kMinusZero, X(3.0), X(0.0)},
        // Exact integral powers of two, and 1^n.
        ExactCase{"2^3", X(2.0), X(3.0), X(8.0)}, ExactCase{"2^-2", X(2.0), X(-2.0), X(0.25)},
        ExactCase{"4^2.5", X(4.0), X(2.5), X(32.0)}, ExactCase{"0.5^10", X(0.5), X(10.0), Pow2(-10)},
        ExactCase{"2^127", X(2.0), X(127.0), Pow2(127)}, ExactCase{"2^16000", X(2.0), X(16000.0), Pow2(16000)},
        ExactCase{"2^16383, the largest power of two", X(2.0), X(16383.0), Pow2(16383)},
        ExactCase{"2^-16445, the smallest subnormal", X(2.0), X(-16445.0), Pow2(-16445)},
        ExactCase{"1^3E38", X(1.0), X(3e38), X(1.0)}, ExactCase{"1^-3E38", X(1.0), X(-3e38), X(1.0)},
        // Negative bases with integral exponents.
        ExactCase{"(-2)^3", X(-2.0), X(3.0), X(-8.0)}, ExactCase{"(-2)^2", X(-2.0), X(2.0), X(4.0)},
        ExactCase{"(-2)^-1", X(-2.0), X(-1.0), X(-0.5)}, ExactCase{"(-1)^(2^63)", X(-1.0), k2To63, X(1.0)},
        ExactCase{"(-1)^(2^63 + 1), odd at the top bit", X(-1.0), Make(false, 16383 + 63, (std::uint64_t{1} << 63) | 1),
                  X(-1.0)},
        ExactCase{"(-1)^(2^64 - 1)", X(-1.0), Make(false, 16383 + 63, ~std::uint64_t{0}), X(-1.0)},
        ExactCase{"(-1)^-(2^63)", X(-1.0), arith::Negate(k2To63), X(1.0)},
        // The range rule and the scaling step below the range: +0 without sign.
        ExactCase{"2^-40000", X(2.0), X(-40000.0), X(0.0)}, ExactCase{"0.5^40000", X(0.5), X(40000.0), X(0.0)},
        ExactCase{"(-0.5)^40001 is +0", X(-0.5), X(40001.0), X(0.0)},
        ExactCase{"2^-20000 is +0", X(2.0), X(-20000.0), X(0.0)},
        ExactCase{"(-0.5)^20001 underflows in the scaling: -0", X(-0.5), X(20001.0), kMinusZero}));

struct ErrorCase {
  const char* what;
  Extended base, exponent;
  endings::ErrorNumber number;
};

class PowerError : public PowerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PowerError, RaisedAtThePower) {
  const ErrorCase& c = GetParam();
  const auto ending = Raised(c.base, c.exponent);
  EXPECT_EQ(arith::FailureFlags(), 0) << c.what << ": the power leaves no failure flag set";
  ASSERT_TRUE(ending) << c.what;
  EXPECT_EQ(ending->kind, endings::EndKind::Error);
  EXPECT_EQ(ending->number, c.number) << c.what;
  EXPECT_EQ(ending->site, endings::Site::Power) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PowerError,
    ::testing::Values(ErrorCase{"0^-1", X(0.0), X(-1.0), 5}, ErrorCase{"0^-1E-45", X(0.0), X(-1e-45), 5},
                      ErrorCase{"(-2)^0.5", X(-2.0), X(0.5), 5}, ErrorCase{"(-8)^(1/3)", X(-8.0), X(1.0 / 3), 5},
                      ErrorCase{"(-2)^2.5", X(-2.0), X(2.5), 5},
                      ErrorCase{"(-1)^(1 + 2^-63), the lowest fraction bit", X(-1.0),
                                Make(false, 16383, (std::uint64_t{1} << 63) | 1), 5},
                      ErrorCase{"(-1)^(2^64)", X(-1.0), Pow2(64), 5},
                      ErrorCase{"(-1)^-(2^64)", X(-1.0), arith::Negate(Pow2(64)), 5},
                      ErrorCase{"(-1)^3E38", X(-1.0), X(3e38), 5},
                      ErrorCase{"(-2)^(2^63): allowed, then beyond the range", X(-2.0), k2To63, 6},
                      ErrorCase{"2^40000", X(2.0), X(40000.0), 6},
                      ErrorCase{"2^32767.5, the range bound itself", X(2.0), X(32767.5), 6},
                      ErrorCase{"(-2)^40001", X(-2.0), X(40001.0), 6},
                      ErrorCase{"2^20000, in the scaling", X(2.0), X(20000.0), 6},
                      ErrorCase{"2^16384, just beyond the largest Extended", X(2.0), X(16384.0), 6},
                      ErrorCase{"(-2)^16385", X(-2.0), X(16385.0), 6}, ErrorCase{"3E38^3E38", X(3e38), X(3e38), 6}));

TEST_F(PowerTest, RangeBoundOnTheNegativeSide) {
  EXPECT_TRUE(SameExtended(Power(X(2.0), X(-32767.5)), X(0.0)));
  // Just inside the bound the scaling decides: far below the subnormals, +0 as well.
  EXPECT_TRUE(SameExtended(Power(X(2.0), X(-32767.0)), X(0.0)));
}

TEST_F(PowerTest, NonIntegralPowersAreCloseToTheTrueValue) {
  // 2^(n log2 A): the error of y = n log2 A, about one ulp of y, is multiplied by |y| ln 2 in r.
  const struct {
    double base, exponent, want;
  } cases[] = {
      {10.0, 50.0, 1e50},
      {10.0, -20.0, 1e-20},
      {3.0, 0.5, std::sqrt(3.0)},
      {-3.0, 5.0, -243.0},
      {1.0000001192092896, 16777216.0, std::exp(16777216.0 * std::log1p(1.1920928955078125e-7))},
  };
  for (const auto& c : cases) {
    const Extended got = Power(X(c.base), X(c.exponent));
    EXPECT_TRUE(arith::IsFinite(got));
    EXPECT_NEAR(Approx(got) / c.want, 1.0, 1e-15) << c.base << "^" << c.exponent;
  }
}

#if !TORVEK_ARITHMETIC_SOFT
TEST_F(PowerTest, KeepsTheCallersControlWord) {
  using namespace arith::x87;
  // Round toward zero, and precision 24 bits: the power computes under its own settings anyway,
  // gives the same result as under the run's, and hands the caller's word back, on an error too.
  const Extended reference = Power(3.0L, 0.7L);
  for (const std::uint16_t word : {std::uint16_t{0x0F7F}, std::uint16_t{0x007F}}) {
    LoadControlWord(word);
    const Extended got = Power(3.0L, 0.7L);
    EXPECT_EQ(CurrentControlWord(), word);
    const auto ending = Raised(-3.0L, 0.7L);
    EXPECT_EQ(CurrentControlWord(), word);
    EstablishRunSettings();
    EXPECT_TRUE(SameExtended(got, reference)) << std::hex << word;
    EXPECT_TRUE(ending);
  }
}
#endif

// The integral test reads a single's own bits as it reads the bits of the single widened, for
// every exponent field and the significands that matter at each: none, the lowest bit, the
// highest, all bits, and each run of low bits that makes the units bit or the fraction.
TEST(TestIntegral, OnASingleAgreesWithTheWidenedSingle) {
  std::vector<std::uint32_t> significands = {0, 1, 0x400000u, 0x7FFFFFu};
  for (int k = 0; k < 23; ++k) {
    significands.push_back(std::uint32_t{1} << k);
    significands.push_back((std::uint32_t{1} << k) - 1);
    significands.push_back(0x7FFFFFu & ~((std::uint32_t{1} << k) - 1));
  }
  int integral = 0, odd = 0;
  for (std::uint32_t field = 0; field < 256; ++field) {
    for (const std::uint32_t significand : significands) {
      for (const std::uint32_t sign : {0u, 0x80000000u}) {
        const float n = std::bit_cast<float>(sign | field << 23 | significand);
        const IntegralTest on_bits = TestIntegral(PartsOf(n));
        const IntegralTest widened = TestIntegral(PartsOf(arith::FromSingle(n)));
        EXPECT_EQ(on_bits.integral, widened.integral) << n;
        EXPECT_EQ(on_bits.odd, widened.odd) << n;
        integral += on_bits.integral;
        odd += on_bits.odd;
      }
    }
  }
  // Both answers are in the sweep, integral singles of either parity among them.
  EXPECT_GT(odd, 50);
  EXPECT_GT(integral, odd + 50);
}

// The loop's fast passes rely on this: the unchecked power either raises a failure flag (and
// Power raises 6), or says it cannot stand for Power (Power raises 5), or gives Power's value bit
// for bit, the range rule's unsigned +0 and the scaling's signed zeros included.
TEST_F(PowerTest, FastPowerIsPowerOrSaysWhyNot) {
  const float bases[] = {0x1p-149f, 1e-30f, 0.1f, 0.5f, 0.99999994f, 1.0f,  1.00000012f,
                         1.01f,     1.5f,   2.0f, 3.0f, 10.0f,       1e10f, 3.4e38f};
  const float exponents[] = {-3e38f,    -40000.0f, -32768.0f, -32767.5f, -32767.25f, 32767.25f, 32767.5f, -16446.0f,
                             -16445.0f, -16382.0f, -100.5f,   -3.0f,     -0.5f,      -1e-45f,   1e-45f,   0.25f,
                             0.5f,      0.75f,     1.0f,      2.0f,      7.0f,       50.0f,     127.0f,   16383.0f,
                             16384.0f,  20000.0f,  20001.0f,  32767.0f,  32769.0f,   40000.0f,  40001.0f, 0x1p63f,
                             0x1p64f,   3e38f,     0.0f,      -0.0f};
  int unusable = 0, flagged = 0, equal = 0;
  for (const float magnitude : bases) {
    for (const float b : {magnitude, -magnitude}) {
      const PowerBase base(arith::FromSingle(b));
      for (const float e : exponents) {
        arith::ClearFailureFlags();
        const FastResult fast = FastPower(base, e);
        const bool raised_flag = arith::FailureFlags() != 0;
        const auto ending = Raised(arith::FromSingle(b), arith::FromSingle(e));
        if (!fast.usable) {
          ASSERT_TRUE(ending) << b << "^" << e;
          EXPECT_EQ(ending->number, endings::kIllegalFunctionCall) << b << "^" << e;
          ++unusable;
        } else if (raised_flag) {
          ASSERT_TRUE(ending) << b << "^" << e;
          EXPECT_EQ(ending->number, endings::kOverflow) << b << "^" << e;
          ++flagged;
        } else {
          ASSERT_FALSE(ending) << b << "^" << e;
          EXPECT_TRUE(SameExtended(fast.value, Power(base, arith::FromSingle(e)))) << b << "^" << e;
          ++equal;
        }
      }
    }
  }
  // Each of the three answers is in the sweep.
  EXPECT_GT(unusable, 50);
  EXPECT_GT(flagged, 10);
  EXPECT_GT(equal, 500);
}

}  // namespace
}  // namespace torvek::summation
