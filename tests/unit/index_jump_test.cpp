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

TEST(PassIndices, Edges) {
  arith::EstablishRunSettings();
  constexpr float k2To24 = 16777216.0f;
  const float cases[][2] = {
      {1, 3},                       // a few whole passes
      {0.5f, 3},                    // fractional: 0.5, 1.5, 2.5
      {0.003f, 4.003f},             // the drifting index: four passes
      {-0.0f, 2},                   // -0 is the first pass's index, then +1
      {0.0f, 3e38f},                // from zero to the stall at 2^24
      {-1, 1},                      // through +0
      {-2.5f, 2},                   // fractional through zero
      {1e-45f, 10},                 // a subnormal start: 1 + 2^-149 rounds to 1
      {-1e-45f, 10},                // and from below zero
      {k2To24 - 5, 3e38f},          // to the stall at 2^24
      {k2To24, 3e38f},              // a stall at the first pass
      {k2To24 + 2, 3e38f},          // 2^24 + 3 is a tie: rounds to 2^24 + 4, then stalls
      {k2To24 + 4, 3e38f},          // an even significand: stalls at once
      {-k2To24 - 2, 3e38f},         // -(2^24 + 1) is a tie: to -2^24, then exact to 2^24
      {-k2To24 - 4, 3e38f},         // stalls at once
      {-33554432.0f, 3e38f},        // from 2^25 on the step never moves
      {-3e38f, 3e38f},              //
      {7.5f, 7.5f},                 // one pass, the limit met exactly
      {-1.0000001f, 1000},          // a fine grid through zero, the binade edges above
      {8388607.5f, 3e38f},          // 2^23 - 0.5: the next is a tie at the edge of 2^23
      {3.0f, 3.5f}, {3.0f, 3.9999998f}, {-4, -1e-45f}, {-4, 1e-45f}, {-4, -0.0f},  // limits near wholes and zero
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
      case 1: first = std::bit_cast<float>(static_cast<std::uint32_t>(uniform(1, 0x7FFFFF)));  break;  // subnormal
      case 2: first = static_cast<float>(std::floor(uniform(-2e7, 2e7))); break;
      case 3: first = static_cast<float>(std::floor(uniform(-2e7, 2e7)) + std::ldexp(1.0, -static_cast<int>(uniform(1, 6)))); break;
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
