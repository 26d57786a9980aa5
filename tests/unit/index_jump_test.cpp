// The passes' indices known ahead against the index stepped pass by pass, as the loop steps it:
// the same number of passes, the same stall, the same index at every pass, bit for bit. Starts
// whole and fractional, negative and positive, tiny (subnormal) and huge, in the region above
// 2^24 where the step rounds by two or stalls, with limits of every kind.
#include "summation/index_jump.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "arith/extended.hpp"

namespace torvek::summation {
namespace {

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The loop's own stepping, with a cap on the passes it makes.
struct Stepped {
  std::vector<float> n;  // the index of each pass, then the index after the last
  bool stalls = false;
};
Stepped StepPassByPass(float first, float limit, std::int64_t cap) {
  Stepped s;
  const arith::SingleUpperBound at_most(limit);
  float n = first;
  while (static_cast<std::int64_t>(s.n.size()) < cap) {
    s.n.push_back(n);
    const float next = arith::StepSingle(n);
    if (arith::SameSingle(next, n)) {
      s.stalls = true;
      break;
    }
    n = next;
    if (!at_most.Admits(n)) break;
  }
  s.n.push_back(n);
  return s;
}

void ExpectSameIndices(float first, float limit, std::int64_t cap) {
  SCOPED_TRACE(::testing::Message() << "first " << first << " (0x" << std::hex << Bits(first) << ") limit " << limit
                                    << " (0x" << Bits(limit) << ")");
  const Stepped want = StepPassByPass(first, limit, cap);
  const PassIndices got(first, arith::SingleUpperBound(limit));
  const auto passes = static_cast<std::int64_t>(want.n.size()) - 1;
  ASSERT_LT(passes, cap) << "the stepped run was cut short: raise the cap";
  ASSERT_EQ(got.passes(), passes);
  EXPECT_EQ(got.stalls(), want.stalls);
  for (std::int64_t p = 0; p <= passes; ++p) {
    if (Bits(got.At(p)) != Bits(want.n[static_cast<std::size_t>(p)])) {
      ADD_FAILURE() << "pass " << p << ": " << got.At(p) << " stepped " << want.n[static_cast<std::size_t>(p)];
      return;
    }
  }
}

// ExactSteps' contract, at the edges of binades and grids: with g the grid of n (the largest
// power of two at most 1 that divides n, found here by division), L is the last count of steps
// whose every sum n + j stays within 2^24 * g of zero, and each of those steps is exact. Its
// callers find no fault in an L one step too large (the step after the last exact one is made
// either way), so the contract is held here, on its own.
TEST(ExactSteps, TheStepsKeepTheGridOfTheStart) {
  arith::EstablishRunSettings();
  constexpr double k2To23 = 8388608.0, k2To24 = 16777216.0;
  const double cases[] = {
      0,
      -0.0,
      1,
      2,
      k2To24 - 2,
      k2To24 - 1,
      k2To24,
      k2To24 + 2,  // whole: g = 1, up to 2^24 - 1
      -1,
      -k2To24 + 1,
      -k2To24,
      -k2To24 - 2,
      -33554432.0,  // through zero, and beyond -2^24
      0.5,
      1.5,
      -0.5,
      -4.5,
      k2To23 - 0.5,
      k2To23 - 1.5,
      -(k2To23 - 0.5),  // g = 1/2: up to 2^23
      0.25,
      k2To23 / 2 - 0.25,
      -0.75,  // g = 1/4: up to 2^22
      std::ldexp(1.0, -23),
      std::ldexp(3.0, -23),
      std::ldexp(1.0, -24),
      std::ldexp(3.0, -24),        // 2^24 g = 2, 1
      -1.00000011920928955078125,  // -(1 + 2^-23): four exact steps to 2
      double(0.003f),
      double(1e-10f),
      std::ldexp(1.0, -149),
      -std::ldexp(1.0, -149),  // fine grids
      double(3e38f),
      double(-3e38f),  // no step exact
  };
  std::mt19937_64 rng(20261224);
  for (const double value : cases) {
    const float n = static_cast<float>(value);
    ASSERT_EQ(double(n), value) << "not a single";
    double g = 1;
    while (std::fmod(double(n), g) != 0) g /= 2;
    const double edge = std::ldexp(g, 24);
    const std::int64_t L = PassIndices::ExactSteps(n);
    SCOPED_TRACE(::testing::Message() << "n " << value << " g " << g << " L " << L);
    ASSERT_GE(L, 0);
    // The sums of the steps, n + j: exact in double, as |n + j| < 2^25 on a grid of 2^-28 or more
    // wherever L > 0 (a finer grid has 2^24 g <= 2^-4 < |n + 1|).
    auto sum = [&](std::int64_t j) { return double(n) + static_cast<double>(j); };
    // Every sum of the L steps within 2^24 g (they rise with j: the first and the last), and the
    // next beyond it.
    if (L > 0) {
      EXPECT_LT(std::fabs(sum(1)), edge);
      EXPECT_LT(std::fabs(sum(L)), edge);
    }
    EXPECT_GE(std::fabs(sum(L + 1)), edge) << "a step more stays within the grid's edge";
    // Each step j <= L gives n + j: the step from n + j - 1, a single, at both ends and between.
    std::vector<std::int64_t> steps = {1, 2, 3, L - 2, L - 1, L};
    for (int k = 0; k < 20; ++k) {
      steps.push_back(1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(L + 1)));
    }
    for (const std::int64_t j : steps) {
      if (j < 1 || j > L) continue;
      const float from = static_cast<float>(sum(j - 1));
      ASSERT_EQ(double(from), sum(j - 1));
      EXPECT_EQ(double(arith::StepSingle(from)), sum(j)) << "step " << j;
    }
  }
}

TEST(PassIndices, Edges) {
  arith::EstablishRunSettings();
  constexpr float k2To24 = 16777216.0f;
  const float cases[][2] = {
      {1, 3},                 // a few whole passes
      {0.5f, 3},              // fractional: 0.5, 1.5, 2.5
      {0.003f, 4.003f},       // the drifting index: four passes
      {-0.0f, 2},             // -0 is the first pass's index, then +1
      {0.0f, 3e38f},          // from zero to the stall at 2^24
      {-1, 1},                // through +0
      {-2.5f, 2},             // fractional through zero
      {1e-45f, 10},           // a subnormal start: 1 + 2^-149 rounds to 1
      {-1e-45f, 10},          // and from below zero
      {k2To24 - 5, 3e38f},    // to the stall at 2^24
      {k2To24, 3e38f},        // a stall at the first pass
      {k2To24 + 2, 3e38f},    // 2^24 + 3 is a tie: rounds to 2^24 + 4, then stalls
      {k2To24 + 4, 3e38f},    // an even significand: stalls at once
      {-k2To24 - 2, 3e38f},   // -(2^24 + 1) is a tie: to -2^24, then exact to 2^24
      {-k2To24 - 4, 3e38f},   // stalls at once
      {-33554432.0f, 3e38f},  // from 2^25 on the step never moves
      {-3e38f, 3e38f},        //
      {7.5f, 7.5f},           // one pass, the limit met exactly
      {-1.0000001f, 1000},    // a fine grid through zero, the binade edges above
      {8388607.5f, 3e38f},    // 2^23 - 0.5: the next is a tie at the edge of 2^23
      {3.0f, 3.5f},
      {3.0f, 3.9999998f},
      {-4, -1e-45f},
      {-4, 1e-45f},
      {-4, -0.0f},  // limits near wholes and zero
  };
  for (const auto& c : cases) ExpectSameIndices(c[0], c[1], std::int64_t{1} << 26);
}

// Random starts of every grid and sign, random limits; long runs are capped by their limit.
TEST(PassIndices, RandomRunsEqualStepping) {
  arith::EstablishRunSettings();
  std::mt19937_64 rng(20261223);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int i = 0; i < 400; ++i) {
    // A start of 2^-40 .. 2^26 in magnitude (subnormals and huge ones too), either sign.
    float first;
    switch (i % 5) {
      case 0: first = static_cast<float>(std::ldexp(uniform(1, 2), static_cast<int>(uniform(-40, 26)))); break;
      case 1: first = std::bit_cast<float>(static_cast<std::uint32_t>(uniform(1, 0x7FFFFF))); break;  // subnormal
      case 2: first = static_cast<float>(std::floor(uniform(-2e7, 2e7))); break;
      case 3:
        first = static_cast<float>(std::floor(uniform(-2e7, 2e7)) + std::ldexp(1.0, -static_cast<int>(uniform(1, 6))));
        break;
      default: first = static_cast<float>(uniform(-3e7, 3e7)); break;
    }
    if (rng() & 1) first = -first;
    // The limit: within 4 * 10^5 passes, or far (stalls), or exactly one of the indices.
    float limit = static_cast<float>(double(first) + uniform(0, 4e5));
    if (i % 7 == 0) limit = 3e38f;
    if (i % 11 == 0) limit = first;
    if (!arith::SingleUpperBound(limit).Admits(first)) limit = first;
    // Far limits: only the runs that stall soon or start near 2^24 are stepped to their end.
    if (limit == 3e38f && std::fabs(first) < 1.6e7f) first = static_cast<float>(16777216.0 - uniform(0, 4e5));
    ExpectSameIndices(first, limit, std::int64_t{1} << 21);
  }
}

// The longest run the loop can make: every index from -2^24 to 2^24.
TEST(PassIndices, TheLongestRun) {
  arith::EstablishRunSettings();
  ExpectSameIndices(-16777216.0f, 16777216.0f, std::int64_t{1} << 26);
}

}  // namespace
}  // namespace torvek::summation
