// The power: its case table, the negative-base rule, the range rule and the scaling overflow,
// exact powers of two, and the settings it leaves behind.
#include "calc/power.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace torvek::calc {
namespace {

std::optional<run::RunEnding> Raised(Extended base, Extended exponent) {
  try {
    (void)Power(base, exponent);
  } catch (const run::RunEnding& ending) {
    return ending;
  }
  return std::nullopt;
}

// Same value and same sign (so +0 and -0 differ).
::testing::AssertionResult SameExtended(Extended got, Extended want) {
  const ExtendedParts g = Unpack(got), w = Unpack(want);
  if (g.negative == w.negative && g.biased_exponent == w.biased_exponent && g.significand == w.significand)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << static_cast<double>(got) << (g.negative ? " (negative)" : "")
                                       << ", want " << static_cast<double>(want) << (w.negative ? " (negative)" : "");
}

class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticSettings(); }
  void TearDown() override { EXPECT_EQ(CurrentControlWord(), kRunControlWord); }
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
  EXPECT_EQ(ExceptionFlags() & kFaultFlagMask, 0) << c.what << ": the power leaves no fault flag set";
  EXPECT_TRUE(SameExtended(got, c.want)) << c.what;
}

constexpr Extended k2To63 = 0x1p63L;

INSTANTIATE_TEST_SUITE_P(
    Table, PowerExact,
    ::testing::Values(
        // The case table.
        ExactCase{"0^0", 0.0L, 0.0L, 1.0L},
        ExactCase{"-0^-0", -0.0L, -0.0L, 1.0L},
        ExactCase{"5^0", 5.0L, 0.0L, 1.0L},
        ExactCase{"(-3)^0", -3.0L, 0.0L, 1.0L},
        ExactCase{"0^2 is +0", 0.0L, 2.0L, 0.0L},
        ExactCase{"-0^3 is +0", -0.0L, 3.0L, 0.0L},
        // Exact integral powers of two, and 1^n.
        ExactCase{"2^3", 2.0L, 3.0L, 8.0L},
        ExactCase{"2^-2", 2.0L, -2.0L, 0.25L},
        ExactCase{"4^2.5", 4.0L, 2.5L, 32.0L},
        ExactCase{"0.5^10", 0.5L, 10.0L, 0x1p-10L},
        ExactCase{"2^127", 2.0L, 127.0L, 0x1p127L},
        ExactCase{"2^16000", 2.0L, 16000.0L, 0x1p16000L},
        ExactCase{"2^16383, the largest power of two", 2.0L, 16383.0L, 0x1p16383L},
        ExactCase{"2^-16445, the smallest subnormal", 2.0L, -16445.0L, 0x1p-16445L},
        ExactCase{"1^3E38", 1.0L, 3e38L, 1.0L},
        ExactCase{"1^-3E38", 1.0L, -3e38L, 1.0L},
        // Negative bases with integral exponents.
        ExactCase{"(-2)^3", -2.0L, 3.0L, -8.0L},
        ExactCase{"(-2)^2", -2.0L, 2.0L, 4.0L},
        ExactCase{"(-2)^-1", -2.0L, -1.0L, -0.5L},
        ExactCase{"(-1)^(2^63)", -1.0L, k2To63, 1.0L},
        ExactCase{"(-1)^(2^63 + 1), odd at the top bit", -1.0L, k2To63 + 1.0L, -1.0L},
        ExactCase{"(-1)^(2^64 - 1)", -1.0L, 0x1.fffffffffffffffep63L, -1.0L},
        ExactCase{"(-1)^-(2^63)", -1.0L, -k2To63, 1.0L},
        // The range rule and the scaling step below the range: +0 without sign.
        ExactCase{"2^-40000", 2.0L, -40000.0L, 0.0L},
        ExactCase{"0.5^40000", 0.5L, 40000.0L, 0.0L},
        ExactCase{"(-0.5)^40001 is +0", -0.5L, 40001.0L, 0.0L},
        ExactCase{"2^-20000 is +0", 2.0L, -20000.0L, 0.0L},
        ExactCase{"(-0.5)^20001 underflows in the scaling: -0", -0.5L, 20001.0L, -0.0L}));

struct ErrorCase {
  const char* what;
  Extended base, exponent;
  run::ErrorNumber number;
};

class PowerError : public PowerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PowerError, RaisedAtThePower) {
  const ErrorCase& c = GetParam();
  const auto ending = Raised(c.base, c.exponent);
  EXPECT_EQ(ExceptionFlags() & kFaultFlagMask, 0) << c.what << ": the power leaves no fault flag set";
  ASSERT_TRUE(ending) << c.what;
  EXPECT_EQ(ending->kind, run::EndKind::Error);
  EXPECT_EQ(ending->number, c.number) << c.what;
  EXPECT_EQ(ending->site, run::Site::Power) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PowerError,
    ::testing::Values(
        ErrorCase{"0^-1", 0.0L, -1.0L, 5},
        ErrorCase{"0^-1E-45", 0.0L, -1e-45L, 5},
        ErrorCase{"(-2)^0.5", -2.0L, 0.5L, 5},
        ErrorCase{"(-8)^(1/3)", -8.0L, 1.0L / 3, 5},
        ErrorCase{"(-2)^2.5", -2.0L, 2.5L, 5},
        ErrorCase{"(-1)^(1 + 2^-63), the lowest fraction bit", -1.0L, 1.0L + 0x1p-63L, 5},
        ErrorCase{"(-1)^(2^64)", -1.0L, 0x1p64L, 5},
        ErrorCase{"(-1)^-(2^64)", -1.0L, -0x1p64L, 5},
        ErrorCase{"(-1)^3E38", -1.0L, 3e38L, 5},
        ErrorCase{"(-2)^(2^63): allowed, then beyond the range", -2.0L, k2To63, 6},
        ErrorCase{"2^40000", 2.0L, 40000.0L, 6},
        ErrorCase{"2^32767.5, the range bound itself", 2.0L, 32767.5L, 6},
        ErrorCase{"(-2)^40001", -2.0L, 40001.0L, 6},
        ErrorCase{"2^20000, in the scaling", 2.0L, 20000.0L, 6},
        ErrorCase{"2^16384, just beyond the largest Extended", 2.0L, 16384.0L, 6},
        ErrorCase{"(-2)^16385", -2.0L, 16385.0L, 6},
        ErrorCase{"3E38^3E38", 3e38L, 3e38L, 6}));

TEST_F(PowerTest, RangeBoundOnTheNegativeSide) {
  EXPECT_TRUE(SameExtended(Power(2.0L, -32767.5L), 0.0L));
  // Just inside the bound the scaling decides: far below the subnormals, +0 as well.
  EXPECT_TRUE(SameExtended(Power(2.0L, -32767.0L), 0.0L));
}

TEST_F(PowerTest, NonIntegralPowersAreCloseToTheTrueValue) {
  // 2^(n log2 A): the error of y = n log2 A, about one ulp of y, is multiplied by |y| ln 2 in r.
  const struct {
    Extended base, exponent, want;
  } cases[] = {
      {10.0L, 50.0L, 1e50L}, {10.0L, -20.0L, 1e-20L}, {3.0L, 0.5L, std::sqrt(3.0L)}, {-3.0L, 5.0L, -243.0L},
      {Widen(1.0000001f), 16777216.0L, std::exp(16777216.0L * std::log1p(Widen(1.0000001f) - 1))},
  };
  for (const auto& c : cases) {
    const Extended got = Power(c.base, c.exponent);
    EXPECT_TRUE(IsFinite(got));
    EXPECT_NEAR(static_cast<double>(got / c.want), 1.0, 1e-16) << static_cast<double>(c.base) << "^"
                                                                << static_cast<double>(c.exponent);
  }
}

TEST_F(PowerTest, KeepsTheCallersControlWord) {
  // Round toward zero, and precision 24 bits: the power computes under its own settings anyway,
  // gives the same result as under the run's, and hands the caller's word back, on an error too.
  const Extended reference = Power(3.0L, 0.7L);
  for (const std::uint16_t word : {std::uint16_t{0x0F7F}, std::uint16_t{0x007F}}) {
    LoadControlWord(word);
    const Extended got = Power(3.0L, 0.7L);
    EXPECT_EQ(CurrentControlWord(), word);
    const auto ending = Raised(-3.0L, 0.7L);
    EXPECT_EQ(CurrentControlWord(), word);
    SetArithmeticSettings();
    EXPECT_TRUE(SameExtended(got, reference)) << std::hex << word;
    EXPECT_TRUE(ending);
  }
}

// The loop's fast pass relies on this: for a positive base, the unchecked main computation either
// raises the overflow flag (and Power raises 6) or gives Power's value bit for bit, the range
// rule's +0 included.
TEST_F(PowerTest, UncheckedPowerOfAPositiveBaseIsPowerOrFlagsOverflow) {
  const Extended bases[] = {0x1p-149L, 1e-30L, 0.1L, 0.5L, 0.999999940L, 1.0L, 1.00000012L, 1.01L, 1.5L, 2.0L,
                            3.0L, 10.0L, 1e10L, 3.4e38L};
  const Extended exponents[] = {-3e38L, -40000.0L, -32768.0L, -32767.5L, -32767.25L, 32767.25L, 32767.5L, -16446.0L, -16445.0L, -16382.0L, -100.5L, -3.0L,
                                -0.5L, -1e-45L, 1e-45L, 0.25L, 0.5L, 0.75L, 1.0L, 2.0L, 7.0L, 50.0L, 127.0L,
                                16383.0L, 16384.0L, 20000.0L, 32767.0L, 40000.0L, 3e38L};
  for (const Extended base : bases) {
    for (const Extended exponent : exponents) {
      ClearExceptionFlags();
      const Extended unchecked = PowerOfPositiveUnchecked(base, exponent);
      const bool overflow = (ExceptionFlags() & kOverflowFlag) != 0;
      const auto ending = Raised(base, exponent);
      const double b = static_cast<double>(base), e = static_cast<double>(exponent);
      if (overflow) {
        ASSERT_TRUE(ending) << b << "^" << e;
        EXPECT_EQ(ending->number, run::kOverflow) << b << "^" << e;
      } else {
        ASSERT_FALSE(ending) << b << "^" << e;
        EXPECT_TRUE(SameExtended(unchecked, Power(base, exponent))) << b << "^" << e;
      }
    }
  }
}

}  // namespace
}  // namespace torvek::calc
