// The checked arithmetic of a pass: each operation at and just beyond its limit, and the site it
// names when it fails; the store into a single at its threshold.
#include "summation/checked.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>

#include "support/extended_values.hpp"

namespace torvek::summation {
namespace {

using endings::Site;
using test::Make;
using test::Pow2;
using test::X;

// Comparing bit patterns tells +0 from -0, which == on floats would treat as equal; the table
// below expects 0x80000000 for -2^-151.
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The error a call raised, if any.
template <typename F>
std::optional<endings::RunEnding> Raised(F f) {
  // Only a RunEnding is caught. Anything else thrown passes through to the test framework and
  // fails the test instead of being taken for an overflow. The ending is returned by value, so it
  // outlives the handler.
  try {
    f();
  } catch (const endings::RunEnding& ending) {
    return ending;
  }
  return std::nullopt;
}

// The largest finite Extended, (2 - 2^-63) * 2^16383, and its unit in the last place.
const Extended kMax = Make(false, 0x7FFE, ~std::uint64_t{0});
const Extended kMaxUlp = Pow2(16383 - 63);
const Extended kMin = Pow2(-16382);  // the smallest normal

// One row of operands: multiply picks CheckedMul over CheckedAdd, and overflows says whether the
// call must raise or return a finite result.
struct CheckedCase {
  const char* what;
  Extended a, b;
  bool multiply;
  bool overflows;
};

class CheckedArithmetic : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedArithmetic, OverflowRaisesSixAtTheGivenSite) {
  arith::EstablishRunSettings();
  const CheckedCase& c = GetParam();
  // The same operands run once for each site, so the site in the ending is shown to come from the
  // argument and not from the operation.
  for (const Site site : {Site::MultiplyB, Site::AddC, Site::AddSum}) {
    Extended r = X(0);
    auto ending = Raised([&] { r = c.multiply ? CheckedMul(c.a, c.b, site) : CheckedAdd(c.a, c.b, site); });
    if (c.overflows) {
      // This has to be an ASSERT, because the next lines dereference the optional.
      ASSERT_TRUE(ending) << c.what;
      EXPECT_EQ(ending->kind, endings::EndKind::Error);
      EXPECT_EQ(ending->number, endings::kOverflow);
      EXPECT_EQ(ending->site, site);
    } else {
      EXPECT_FALSE(ending) << c.what;
      // Catches an infinity that was returned without an ending being raised.
      EXPECT_TRUE(arith::IsFinite(r)) << c.what;
    }
  }
}

// The rows sit on both sides of the limit. 2^16000 * 2^383 is 2^16383 and fits, while one more
// doubling gives 2^16384, which does not. The significand of kMax is all ones, hence odd, so
// adding exactly half a unit ties to even and carries up to 2^16384; a quarter unit is below the
// tie and rounds back to kMax.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckedArithmetic,
    ::testing::Values(CheckedCase{"max * 1", kMax, X(1), true, false}, CheckedCase{"max * 2", kMax, X(2), true, true},
                      CheckedCase{"-max * 2", arith::Negate(kMax), X(2), true, true},
                      CheckedCase{"2^16000 * 2^383 (max power of two)", Pow2(16000), Pow2(383), true, false},
                      CheckedCase{"2^16000 * 2^384", Pow2(16000), Pow2(384), true, true},
                      CheckedCase{"tiny * tiny underflows quietly", kMin, kMin, true, false},
                      CheckedCase{"max + max", kMax, kMax, false, true},
                      CheckedCase{"max + ulp/2 rounds to even, up", kMax, Pow2(16383 - 64), false, true},
                      CheckedCase{"max + ulp/4 rounds back", kMax, Pow2(16383 - 65), false, false},
                      CheckedCase{"-max - max", arith::Negate(kMax), arith::Negate(kMax), false, true},
                      CheckedCase{"max - max", kMax, arith::Negate(kMax), false, false}));

// The store into a single: the threshold (2 - 2^-24) * 2^127, ties to even, subnormals.
struct StoreCase {
  const char* what;
  Extended x;
  std::optional<std::uint32_t> bits;  // nullopt: error 6
};

class StoreSingle : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreSingle, RoundsToNearestOrRaisesSix) {
  arith::EstablishRunSettings();
  const StoreCase& c = GetParam();
  float stored = 0;
  auto ending = Raised([&] { stored = CheckedStoreSingle(c.x, Site::StoreSum); });
  // Tests whether a value is present, not whether it is nonzero, so rows that expect 0x00000000
  // still take this branch.
  if (c.bits) {
    ASSERT_FALSE(ending) << c.what;
    EXPECT_EQ(Bits(stored), *c.bits) << c.what;
  } else {
    ASSERT_TRUE(ending) << c.what;
    EXPECT_EQ(ending->number, endings::kOverflow);
    EXPECT_EQ(ending->site, Site::StoreSum);
  }
}

// The threshold, (2 - 2^-24) * 2^127: 25 bits set, then zeros.
const Extended kLimit = Make(false, 16383 + 127, 0xFFFFFF8000000000u);
// One unit in the last place of Extended below it.
const Extended kBelowLimit = Make(false, 16383 + 127, 0xFFFFFF7FFFFFFFFFu);

// Near 1, singles are 2^-23 apart, so 1 + 2^-24 is a tie between 0x3F800000 and 0x3F800001 and
// goes to the even one. The row just above 2^-150 has only its lowest significand bit set beyond
// the leading one: rounding first to a shorter format would drop that bit, leave a tie and give 0
// instead of 2^-149.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreSingle,
    ::testing::Values(StoreCase{"largest single", arith::FromSingle(0x1.fffffep127f), 0x7F7FFFFF},
                      StoreCase{"-largest single", arith::FromSingle(-0x1.fffffep127f), 0xFF7FFFFF},
                      StoreCase{"just below the limit rounds down to the largest", kBelowLimit, 0x7F7FFFFF},
                      StoreCase{"-just below the limit", arith::Negate(kBelowLimit), 0xFF7FFFFF},
                      StoreCase{"the limit itself (a tie, would go to 2^128)", kLimit, std::nullopt},
                      StoreCase{"-limit", arith::Negate(kLimit), std::nullopt},
                      StoreCase{"2^127", Pow2(127), 0x7F000000}, StoreCase{"2^128", Pow2(128), std::nullopt},
                      StoreCase{"2^16000", Pow2(16000), std::nullopt},
                      StoreCase{"1 + 2^-24 ties to even: 1", X(1 + 0x1p-24), 0x3F800000},
                      StoreCase{"1 + 3 * 2^-24 ties to even: 1 + 2^-22", X(1 + 3 * 0x1p-24), 0x3F800002},
                      StoreCase{"smallest subnormal", Pow2(-149), 0x00000001},
                      StoreCase{"1.5 * 2^-149 ties to even: 2^-148", X(0x1.8p-149), 0x00000002},
                      StoreCase{"2^-150 ties to even: +0", Pow2(-150), 0x00000000},
                      StoreCase{"just above 2^-150 rounds once, up",
                                Make(false, 16383 - 150, (std::uint64_t{1} << 63) | 1), 0x00000001},
                      StoreCase{"-2^-151: -0", arith::Negate(Pow2(-151)), 0x80000000},
                      StoreCase{"10^-50", X(1e-50), 0x00000000}));

// Derives kLimit a second way: the largest single has a unit of 2^(127-23) = 2^104, so half of it
// is 2^103. FitsSingle must then change its answer within one Extended unit, with the limit itself
// already outside.
TEST(StoreSingle, LimitIsTheLargestSinglePlusHalfItsUnit) {
  EXPECT_TRUE(test::Same(kLimit, arith::Add(arith::FromSingle(0x1.fffffep127f), Pow2(103))));
  EXPECT_FALSE(arith::FitsSingle(kLimit));
  EXPECT_TRUE(arith::FitsSingle(kBelowLimit));
}

}  // namespace
}  // namespace torvek::summation
