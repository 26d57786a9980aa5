// The extended module: the run's settings, the checked operations and their sites, the store
// threshold, and the x87 primitives the power is built from.
#include "calc/extended.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>

namespace torvek::calc {
namespace {

using run::Site;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The error a call raised, if any.
template <typename F>
std::optional<run::RunEnding> Raised(F f) {
  try {
    f();
  } catch (const run::RunEnding& ending) {
    return ending;
  }
  return std::nullopt;
}

TEST(ArithmeticSettings, LoadTheRunControlWordAndClearTheFlags) {
  LoadControlWord(0x0C7F);  // round toward zero, precision 24 bits
  volatile Extended one = 1.0L, three = 3.0L;
  volatile Extended third = one / three;  // raises the precision flag
  (void)third;
  ASSERT_NE(ExceptionFlags(), 0);
  SetArithmeticSettings();
  EXPECT_EQ(CurrentControlWord(), 0x037F);
  EXPECT_EQ(ExceptionFlags(), 0);
  // Full precision and round to nearest are in force: 1/3 rounds up in the last of 64 bits.
  const Extended r = Reciprocal(three);
  EXPECT_EQ(Unpack(r).significand, 0xAAAAAAAAAAAAAAABull);
}

TEST(ExtendedParts, UnpackAndPackAreInverse) {
  const ExtendedParts p = Unpack(-6.0L);
  EXPECT_TRUE(p.negative);
  EXPECT_EQ(p.biased_exponent, kExtendedBias + 2);
  EXPECT_EQ(p.significand, 0xC000000000000000ull);
  EXPECT_EQ(Pack(p), -6.0L);
  EXPECT_EQ(Pack({false, 0x7FFE, ~std::uint64_t{0}}), LDBL_MAX);
}

// Each checked operation at and just beyond its limit, and the site it names when it fails.
struct CheckedCase {
  const char* what;
  Extended a, b;
  bool multiply;
  bool overflows;
};

class CheckedArithmetic : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedArithmetic, OverflowRaisesSixAtTheGivenSite) {
  SetArithmeticSettings();
  const CheckedCase& c = GetParam();
  for (const Site site : {Site::MultiplyB, Site::AddC, Site::AddSum}) {
    Extended r = 0;
    auto ending = Raised([&] { r = c.multiply ? CheckedMul(c.a, c.b, site) : CheckedAdd(c.a, c.b, site); });
    if (c.overflows) {
      ASSERT_TRUE(ending) << c.what;
      EXPECT_EQ(ending->kind, run::EndKind::Error);
      EXPECT_EQ(ending->number, run::kOverflow);
      EXPECT_EQ(ending->site, site);
    } else {
      EXPECT_FALSE(ending) << c.what;
      EXPECT_TRUE(IsFinite(r)) << c.what;
    }
  }
}

// The unit in the last place of the largest Extended: 2^(16383 - 63).
const Extended kMaxUlp = std::ldexp(1.0L, 16320);

INSTANTIATE_TEST_SUITE_P(
    Table, CheckedArithmetic,
    ::testing::Values(
        CheckedCase{"max * 1", LDBL_MAX, 1.0L, true, false},
        CheckedCase{"max * 2", LDBL_MAX, 2.0L, true, true},
        CheckedCase{"-max * 2", -LDBL_MAX, 2.0L, true, true},
        CheckedCase{"2^16000 * 2^383 (max power of two)", std::ldexp(1.0L, 16000), std::ldexp(1.0L, 383), true, false},
        CheckedCase{"2^16000 * 2^384", std::ldexp(1.0L, 16000), std::ldexp(1.0L, 384), true, true},
        CheckedCase{"tiny * tiny underflows quietly", LDBL_MIN, LDBL_MIN, true, false},
        CheckedCase{"max + max", LDBL_MAX, LDBL_MAX, false, true},
        CheckedCase{"max + ulp/2 rounds to even, up", LDBL_MAX, kMaxUlp / 2, false, true},
        CheckedCase{"max + ulp/4 rounds back", LDBL_MAX, kMaxUlp / 4, false, false},
        CheckedCase{"-max - max", -LDBL_MAX, -LDBL_MAX, false, true},
        CheckedCase{"max - max", LDBL_MAX, -LDBL_MAX, false, false}));

// The store into a single: the threshold (2 - 2^-24) * 2^127, ties to even, subnormals.
struct StoreCase {
  const char* what;
  Extended x;
  std::optional<std::uint32_t> bits;  // nullopt: error 6
};

class StoreSingle : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreSingle, RoundsToNearestOrRaisesSix) {
  SetArithmeticSettings();
  const StoreCase& c = GetParam();
  float stored = 0;
  auto ending = Raised([&] { stored = CheckedStoreSingle(c.x, Site::StoreSum); });
  if (c.bits) {
    ASSERT_FALSE(ending) << c.what;
    EXPECT_EQ(Bits(stored), *c.bits) << c.what;
  } else {
    ASSERT_TRUE(ending) << c.what;
    EXPECT_EQ(ending->number, run::kOverflow);
    EXPECT_EQ(ending->site, Site::StoreSum);
  }
}

// One unit in the last place of Extended just below the threshold: 2^(127 - 63).
const Extended kBelowLimit = kSingleStoreLimit - std::ldexp(1.0L, 64);

INSTANTIATE_TEST_SUITE_P(
    Table, StoreSingle,
    ::testing::Values(
        StoreCase{"largest single", Widen(FLT_MAX), 0x7F7FFFFF},
        StoreCase{"-largest single", -Widen(FLT_MAX), 0xFF7FFFFF},
        StoreCase{"just below the limit rounds down to the largest", kBelowLimit, 0x7F7FFFFF},
        StoreCase{"-just below the limit", -kBelowLimit, 0xFF7FFFFF},
        StoreCase{"the limit itself (a tie, would go to 2^128)", kSingleStoreLimit, std::nullopt},
        StoreCase{"-limit", -kSingleStoreLimit, std::nullopt},
        StoreCase{"2^127", std::ldexp(1.0L, 127), 0x7F000000},
        StoreCase{"2^128", std::ldexp(1.0L, 128), std::nullopt},
        StoreCase{"2^16000", std::ldexp(1.0L, 16000), std::nullopt},
        StoreCase{"1 + 2^-24 ties to even: 1", 1.0L + std::ldexp(1.0L, -24), 0x3F800000},
        StoreCase{"1 + 3 * 2^-24 ties to even: 1 + 2^-22", 1.0L + 3 * std::ldexp(1.0L, -24), 0x3F800002},
        StoreCase{"smallest subnormal", std::ldexp(1.0L, -149), 0x00000001},
        StoreCase{"1.5 * 2^-149 ties to even: 2^-148", 1.5L * std::ldexp(1.0L, -149), 0x00000002},
        StoreCase{"2^-150 ties to even: +0", std::ldexp(1.0L, -150), 0x00000000},
        StoreCase{"just above 2^-150 rounds once, up", std::ldexp(1.0L, -150) * (1 + 0x1p-60L), 0x00000001},
        StoreCase{"-2^-151: -0", -std::ldexp(1.0L, -151), 0x80000000},
        StoreCase{"10^-50", 1e-50L, 0x00000000}));

TEST(StoreSingle, LimitIsTheLargestSinglePlusHalfItsUnit) {
  EXPECT_EQ(kSingleStoreLimit, Widen(FLT_MAX) + std::ldexp(1.0L, 103));
  EXPECT_EQ(kSingleStoreLimit, (2.0L - std::ldexp(1.0L, -24)) * std::ldexp(1.0L, 127));
}

TEST(StepSingle, RoundsTheExactSumToSingle) {
  EXPECT_EQ(StepSingle(-2.0f), -1.0f);
  EXPECT_EQ(StepSingle(16777215.0f), 16777216.0f);
  EXPECT_EQ(StepSingle(16777216.0f), 16777216.0f);  // 2^24 + 1 ties to even: stalled
  EXPECT_EQ(StepSingle(16777218.0f), 16777220.0f);  // 2^24 + 3 ties to even: moves by 2
  EXPECT_EQ(StepSingle(16777220.0f), 16777220.0f);
  EXPECT_EQ(StepSingle(33554432.0f), 33554432.0f);
  EXPECT_EQ(Bits(StepSingle(0.003f)), Bits(1.00300002f));
}

TEST(Primitives, OneInstructionEach) {
  SetArithmeticSettings();
  EXPECT_EQ(Fyl2x(3.0L, 8.0L), 9.0L);
  EXPECT_EQ(Fyl2x(-2.0L, 0.25L), 4.0L);
  EXPECT_EQ(Fyl2x(1e30L, 1.0L), 0.0L);
  EXPECT_EQ(F2xm1(0.0L), 0.0L);
  EXPECT_NEAR(F2xm1(0.5L), std::sqrt(2.0L) - 1.0L, 0x1p-63L);  // within about an ulp
  EXPECT_EQ(Fscale(1.5L, 3.7L), 12.0L);    // the scale is truncated
  EXPECT_EQ(Fscale(1.0L, -3.7L), 0.125L);
  EXPECT_TRUE(IsInfinite(Fscale(1.0L, 16384.0L)));
  EXPECT_EQ(Fscale(1.0L, -16445.0L), std::ldexp(1.0L, -16445));  // smallest subnormal
  EXPECT_EQ(Fscale(1.0L, -20000.0L), 0.0L);
  EXPECT_EQ(Frndint(2.5L), 2.0L);  // ties to even
  EXPECT_EQ(Frndint(3.5L), 4.0L);
  EXPECT_EQ(Frndint(-2.5L), -2.0L);
  EXPECT_EQ(Frndint(-2.7L), -3.0L);
  SetArithmeticSettings();
}

}  // namespace
}  // namespace torvek::calc
