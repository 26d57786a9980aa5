// The stalled passes' shortcut against the passes made one by one: the same final Sum, the same
// number of passes, the same error, for terms of every size next to Sums of every size, ties of
// both roundings included.
#include "summation/stalled_sum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>

#include "endings/ending.hpp"
#include "support/extended_values.hpp"

namespace torvek::summation {
namespace {

struct Outcome {
  std::uint32_t sum = 0;
  std::int64_t passes = 0;
  std::optional<endings::Site> error;
};

template <typename Add>
Outcome Passes(Add add, arith::Extended term, float start, std::int64_t limit) {
  Outcome o;
  float sum = start;
  try {
    add(term, sum, o.passes, limit);
  } catch (const endings::RunEnding& e) {
    o.error = e.site;
  }
  o.sum = std::bit_cast<std::uint32_t>(sum);
  return o;
}

TEST(StalledSum, TheShortcutEqualsPassByPass) {
  arith::EstablishRunSettings();
  std::mt19937_64 rng(20261223);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int jumped = 0, errors = 0;
  for (int i = 0; i < 3000; ++i) {
    // A term of about `units` units of the singles where Sum stops, and a Sum that many passes
    // (at most about 10^5) before it stops, or, for a huge term, before it overflows.
    const int E = static_cast<int>(uniform(-160, 110));
    double units;
    switch (i % 4) {
      case 0: units = std::floor(uniform(1, 16)) / 2; break;  // exact halves: the ties
      case 1: units = uniform(0.2, 9); break;
      case 2: units = std::ldexp(1.0, -static_cast<int>(uniform(0, 60))); break;  // tiny terms
      default: units = std::floor(uniform(1, 9)) + std::ldexp(1.0, -static_cast<int>(uniform(30, 45))); break;
    }
    const double t = std::ldexp(units, E - 23) * (rng() & 1 ? 1 : -1);
    // Sum stops once its unit is more than twice |t|: by 2^(floor(log2 |t|) + 25) at the latest.
    const double stop = std::ldexp(1.0, std::ilogb(t) + 25);
    float start = static_cast<float>(std::copysign(stop, t) - t * uniform(0, 1e5));
    std::int64_t limit = INT64_MAX;
    // Or anywhere below, for a stretch of passes: across the edges of binades, into them from
    // outside, from Sums of the other sign.
    if (i % 3 == 2) {
      start = static_cast<float>(std::copysign(stop, t) *
                                 std::ldexp(uniform(-1, 1), -static_cast<int>(uniform(0, 26))));
      limit = static_cast<std::int64_t>(uniform(1, 5000));
    }
    arith::Extended term = test::X(t);
    if (i % 25 == 24) {  // a huge term: Sum crosses zero, then the store overflows
      term = test::X(std::ldexp(t > 0 ? 1.0 : -1.0, 113) * uniform(1, 2));
      start = static_cast<float>(-std::ldexp(std::copysign(1.0, t), 120) * uniform(0, 2));
    }
    const Outcome slow = Passes(AddStalledTermPassByPass, term, start, limit);
    const Outcome fast = Passes(AddStalledTerm, term, start, limit);
    SCOPED_TRACE(testing::Message() << "term " << test::Describe(term) << " start " << start);
    EXPECT_EQ(fast.sum, slow.sum);
    EXPECT_EQ(fast.passes, slow.passes);
    EXPECT_EQ(fast.error, slow.error);
    jumped += slow.passes > 100;
    errors += slow.error.has_value();
  }
  EXPECT_GT(jumped, 1500);
  EXPECT_GT(errors, 50);
}

// Into a binade from just below its edge, with terms that make ties of the store: the first pass
// inside the binade can land on either parity, and only the passes after it repeat.
TEST(StalledSum, EnteringABinadeWithTies) {
  arith::EstablishRunSettings();
  for (int E = -140; E <= 120; E += 13) {
    for (const double units : {0.5, 1.5, 2.5, 3.5, 6.5, 7.5}) {
      for (int below = 1; below < 12; ++below) {
        const double t = std::ldexp(units, E - 23);
        float start = static_cast<float>(std::ldexp(1.0, E));
        for (int k = 0; k < below; ++k) start = std::nextafter(start, 0.0f);
        const Outcome slow = Passes(AddStalledTermPassByPass, test::X(t), start, 3000);
        const Outcome fast = Passes(AddStalledTerm, test::X(t), start, 3000);
        EXPECT_EQ(fast.sum, slow.sum) << "E " << E << " units " << units << " below " << below;
        EXPECT_EQ(fast.passes, slow.passes) << "E " << E << " units " << units << " below " << below;
      }
    }
  }
}

// Up to the store's overflow in the top binade of the singles (u = 2^104), with terms of a few
// units and a fraction of a half or more: the pass whose sum lies within half a unit of 2^128
// rounds to it and raises, and the shortcut must stop its jump before that pass, whatever the
// start's distance from it.
TEST(StalledSum, TheTopBinadeStopsBeforeTheOverflow) {
  arith::EstablishRunSettings();
  int errors = 0;
  for (const double whole : {0.0, 1.0, 3.0, 6.0}) {
    for (const double fraction : {0.5, 0.625, 0.75}) {
      for (const double gap : {1.0, 2.0, 3.0, 4.0, 17.0, 1000.0}) {
        for (const double offset : {0.0, 1.0, 2.0, 3.0}) {
          const arith::Extended term = test::X(std::ldexp(whole + fraction, 104));
          const float start = static_cast<float>(std::ldexp(16777216.0 - gap * (whole + 1) - offset, 104));
          const Outcome slow = Passes(AddStalledTermPassByPass, term, start, INT64_MAX);
          const Outcome fast = Passes(AddStalledTerm, term, start, INT64_MAX);
          SCOPED_TRACE(testing::Message() << "units " << whole + fraction << " gap " << gap << " offset " << offset);
          EXPECT_EQ(fast.sum, slow.sum);
          EXPECT_EQ(fast.passes, slow.passes);
          EXPECT_EQ(fast.error, slow.error);
          errors += slow.error.has_value();
        }
      }
    }
  }
  EXPECT_GT(errors, 200);  // nearly every case ends at the overflow
}

}  // namespace
}  // namespace torvek::summation
