// The software backend's basic operations against the x87, bit for bit and flag for flag: a
// sample of every operation on operands drawn over every exponent range and rounding boundary
// (soft_basic_cases.hpp, whose long run is tests/exhaustive/soft_basic_sweep.cpp), every pair of
// a table of edge values, and the overflow thresholds of the stores and of the decimal
// conversion with their expected values written out.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "soft_basic_cases.hpp"

namespace torvek::arith {
namespace {

#if TORVEK_SOFT_BASIC_X87

namespace cases = soft_basic_cases;
namespace ref = x87_reference;
using cases::Bits;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSamples = 20'000;  // per operation; the instrumented build is an order slower
#else
constexpr int kSamples = 1'000'000;
#endif

class RandomOperands : public ::testing::TestWithParam<cases::OperationCase> {
 protected:
  void SetUp() override { ref::UseRunSettings(); }
};

TEST_P(RandomOperands, SoftAgreesWithX87) {
  const cases::OperationCase& c = GetParam();
  cases::Rng rng(cases::Seed(c.name));
  int differences = 0;
  for (int k = 0; k < kSamples; ++k) {
    std::string why;
    if (!cases::Check(c, rng, &why) && ++differences <= 5) ADD_FAILURE() << c.name << " " << why;
  }
  EXPECT_EQ(differences, 0) << c.name << " of " << kSamples;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, RandomOperands, ::testing::ValuesIn(cases::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pair of these values through every operation of two Extended operands, and each through
// every operation of one.
std::vector<Bits> EdgeValues() {
  using soft::Make;
  const std::uint64_t kTop = soft::kIntegerBit, kOnes = ~std::uint64_t{0};
  std::vector<Bits> values;
  for (const bool negative : {false, true}) {
    for (const Bits x : {
             Make(negative, 0, 0),                               // zero
             Make(negative, 0, 1),                               // the smallest subnormal
             Make(negative, 0, kOnes >> 1),                      // the largest subnormal
             Make(negative, 0, kTop | 1),                        // a pseudo-denormal
             Make(negative, 1, kTop),                            // the smallest normal
             Make(negative, 0x7FFE, kOnes),                      // the largest finite value
             Make(negative, 0x7FFE, kTop),                       // 2^16383
             Make(negative, 16383, kTop),                        // 1
             Make(negative, 16382, kTop),                        // 1/2
             Make(negative, 16382, kTop | 1),                    // just above 1/2
             Make(negative, 16383, kTop | (kTop >> 1)),          // 1.5
             Make(negative, 16384, kTop | (kTop >> 2)),          // 2.5
             Make(negative, 16383, kOnes),                       // 2 - 2^-63
             Make(negative, 16383 + 63, kOnes),                  // 2^64 - 1
             Make(negative, 16383 + 62, kTop | 1),               // 2^62 + 1/2
             Make(negative, 16383 + 127, 0xFFFFFF8000000000u),   // the single store's limit
             Make(negative, 16383 + 127, 0xFFFFFF7FFFFFFFFFu),   // just below it
             Make(negative, 16383 + 1023, 0xFFFFFFFFFFFFFC00u),  // the double store's limit
             Make(negative, 16383 - 149, kTop),                  // the smallest subnormal single
             Make(negative, 16383 - 150, kTop),                  // half of it: a tie to zero
             Make(negative, 16383 - 150, kTop | 1),              // just above the tie
             Make(negative, 0x7FFF, kTop),                       // infinity
             Make(negative, 0x7FFF, 0xC000000000000000u),        // the quiet NaN of zero payload
             Make(negative, 0x7FFF, 0xC000000000000001u),        // a quiet NaN
             Make(negative, 0x7FFF, kTop | 1),                   // a signaling NaN
             Make(negative, 0x7FFF, 1),                          // a pseudo-NaN
             Make(negative, 0x7FFF, 0),                          // a pseudo-infinity
             Make(negative, 16383, kTop >> 1),                   // an unnormal
             Make(negative, 100, 0),                             // a pseudo-zero
         }) {
      values.push_back(x);
    }
  }
  return values;
}

TEST(EdgeValues, EveryPairAgreesWithX87) {
  ref::UseRunSettings();
  const std::vector<Bits> values = EdgeValues();
  const std::set<std::string> binary = {"Add", "Subtract", "Multiply", "Divide", "Scale", "Compare"};
  const std::set<std::string> unary = {"AddOne",      "Reciprocal", "RoundToInteger", "StoreSingle",
                                       "StoreDouble", "Abs",        "Negate",         "Classify"};
  int differences = 0, checked = 0;
  for (const cases::OperationCase& c : cases::Cases()) {
    const bool pairs = binary.count(c.name) != 0;
    if (!pairs && unary.count(c.name) == 0) continue;
    for (const Bits a : values) {
      for (const Bits b : values) {
        const cases::Operands o = cases::Pair(a, pairs ? b : a);
        const cases::Outcome s = c.soft(o), r = c.x87(o);
        if (s != r && !cases::X87ModelDiffers(c, o) && ++differences <= 20) {
          ADD_FAILURE() << c.name << " " << c.describe(o) << ": soft " << cases::Describe(s) << ", x87 "
                        << cases::Describe(r);
        }
        if (!pairs) break;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 14);
  EXPECT_EQ(differences, 0);
}

// The two operations of a pass's term and sum on every triple and pair of the edge values: the
// product and the sum of MultiplyThenAdd (a zero addend among them) and, for AddAndStoreSingle,
// each edge value plus the single each of them stores to (zeros, subnormals, the largest single,
// infinities and NaNs among them).
TEST(EdgeValues, TheTermAndTheSumAgreeWithX87) {
  ref::UseRunSettings();
  const std::vector<Bits> values = EdgeValues();
  std::vector<std::uint32_t> singles;
  for (const Bits x : values) singles.push_back(cases::SingleBits(soft::StoreSingle(x)));
  const cases::OperationCase *term = nullptr, *sum = nullptr;
  for (const cases::OperationCase& c : cases::Cases()) {
    if (std::string(c.name) == "MultiplyThenAdd") term = &c;
    if (std::string(c.name) == "AddAndStoreSingle") sum = &c;
  }
  ASSERT_TRUE(term != nullptr && sum != nullptr);
  int differences = 0;
  auto check = [&](const cases::OperationCase& c, const cases::Operands& o) {
    const cases::Outcome s = c.soft(o), r = c.x87(o);
    if (s != r && !cases::X87ModelDiffers(c, o) && ++differences <= 20) {
      ADD_FAILURE() << c.name << " " << c.describe(o) << ": soft " << cases::Describe(s) << ", x87 "
                    << cases::Describe(r);
    }
  };
  for (const Bits a : values) {
    for (const Bits b : values) {
      for (const Bits c : values) {
        cases::Operands o = cases::Pair(a, b);
        o.c = c;
        check(*term, o);
      }
    }
    for (const std::uint32_t single : singles) {
      cases::Operands o = cases::Word(single);
      o.a = a;
      check(*sum, o);
    }
  }
  EXPECT_EQ(differences, 0);
}

// The index step from a few starts, five steps each, against the x87 and written out where the
// value is known: -1 steps to +0; a fractional start drifts by the rounding of each step (the
// single nearest 0.003 goes 0.00300000003, 1.00300002, 2.00300002, 3.00300002, 4.00300026); from
// 2^24 the step rounds back (ties to even) and the index stays.
TEST(StepSingle, WalksAsTheX87Walks) {
  ref::UseRunSettings();
  for (const float start : {-3.0f, -1.0f, -0.5f, -0.0f, 0.003f, 16777214.0f, 16777216.0f, 33554430.0f, -16777218.0f}) {
    float n = start;
    for (int step = 0; step < 5; ++step) {
      soft::ClearFailureFlags();
      const float next = soft::StepSingle(n);
      EXPECT_EQ(soft::FailureFlags(), 0);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(next), ref::StepSingle(std::bit_cast<std::uint32_t>(n)).value)
          << start << " step " << step;
      n = next;
    }
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft::StepSingle(-1.0f)), 0u);  // +0, not -0
  float n = 0.003f;
  for (int step = 0; step < 4; ++step) n = soft::StepSingle(n);
  EXPECT_EQ(n, 4.00300026f);
  EXPECT_EQ(soft::StepSingle(16777216.0f), 16777216.0f);
}

// The thresholds themselves, written out: the store to single overflows from (2 - 2^-24) * 2^127
// on, and just below it gives the largest single; the decimal conversion's two overflow limits
// fall where the decimal values cross 2^1024 - 2^970 and (2 - 2^-24) * 2^127.
TEST(Thresholds, StoreToSingleOverflowsFromTheHalfwayPointAboveTheLargestSingle) {
  const Bits limit = soft::Make(false, 16383 + 127, 0xFFFFFF8000000000u);
  const Bits below = soft::Make(false, 16383 + 127, 0xFFFFFF7FFFFFFFFFu);
  soft::ClearFailureFlags();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft::StoreSingle(below)), 0x7F7FFFFFu);
  EXPECT_EQ(soft::FailureFlags(), 0);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft::StoreSingle(soft::Negate(limit))), 0xFF800000u);
  EXPECT_EQ(soft::FailureFlags(), soft::kOverflowFlag);
  soft::ClearFailureFlags();
  // Below the normal range: half the smallest subnormal is a tie to zero, a bit more rounds up.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft::StoreSingle(soft::Make(false, 16383 - 150, soft::kIntegerBit))), 0u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft::StoreSingle(soft::Make(false, 16383 - 150, soft::kIntegerBit | 1))), 1u);
  EXPECT_EQ(soft::FailureFlags(), 0);
}

// Near 2^1024 - 2^970 everything overflows (a double that large is no single either), but the
// conversion must say so before its store to double, which would raise overflow from there on;
// near (2 - 2^-24) * 2^127 some values convert and the rest overflow.
TEST(Thresholds, DecimalConversionOverflowsExactlyWhereTheX87Does) {
  ref::UseRunSettings();
  struct Window {
    std::uint64_t first;
    int count;
    int scale;
  };
  // 2^1024 - 2^970 = 1.7976931348623158079E308, (2 - 2^-24) * 2^127 = 3.4028235677973366E38.
  for (const Window w : {Window{179769313486231570u, 20, 291}, Window{340282356779732000u, 4000, 21}}) {
    int overflows = 0;
    for (int k = 0; k < w.count; ++k) {
      const std::uint64_t n = w.first + static_cast<std::uint64_t>(k);
      soft::ClearFailureFlags();
      const arith::DecimalConversion s = soft::DecimalToSingle(false, n, w.scale);
      EXPECT_EQ(soft::FailureFlags(), 0) << n << "e" << w.scale;
      const ref::DecimalSingle r = ref::DecimalToSingle(false, n, w.scale);
      ASSERT_EQ(s.overflow, r.overflow) << n << "e" << w.scale;
      if (!s.overflow) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.value), 0x7F7FFFFFu) << n << "e" << w.scale;
      }
      overflows += s.overflow ? 1 : 0;
    }
    EXPECT_GT(overflows, 0) << w.scale;
    if (w.scale == 21) {
      EXPECT_LT(overflows, w.count);
    }
  }
}

TEST(Thresholds, DecimalConversionKeepsTheSignOfTinyValues) {
  const arith::DecimalConversion tiny = soft::DecimalToSingle(true, 100000000000000000u, -67);  // -1E-50
  EXPECT_FALSE(tiny.overflow);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(tiny.value), 0x80000000u);
  const arith::DecimalConversion point_one = soft::DecimalToSingle(false, 100000000000000000u, -18);  // 0.1
  EXPECT_EQ(std::bit_cast<std::uint32_t>(point_one.value), 0x3DCCCCCDu);
}

#else
TEST(SoftBasic, ComparesWithTheX87) { GTEST_SKIP() << "no x87 on this target: soft_basic_digest_test checks it"; }
#endif

}  // namespace
}  // namespace torvek::arith
