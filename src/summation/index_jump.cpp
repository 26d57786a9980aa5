// The passes' indices in stretches of exact steps, and the rounded step between two stretches.
#include "summation/index_jump.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>

#include "arith/extended.hpp"

namespace torvek::summation {
namespace {

using namespace arith;

// n + j, for 0 <= j <= ExactSteps(n): the j-th step from n. The addition is exact (n + j is a
// single), and j = 0 keeps n's own bits (a start of -0 stays -0).
float Plus(float n, std::int64_t j) {
  if (j == 0) return n;
  return StoreSingle(Add(FromSingle(n), FromUint64(static_cast<std::uint64_t>(j))));
}

// The last j in 0..L with n + j <= limit, where the test holds for j = 0 and L <= ExactSteps(n):
// n + j grows with j, so a binary search over the exact sums finds it.
std::int64_t LastWithin(float n, std::int64_t L, SingleUpperBound limit) {
  if (limit.Admits(Plus(n, L))) return L;
  std::int64_t holds = 0, fails = L;
  while (fails - holds > 1) {
    const std::int64_t mid = holds + (fails - holds) / 2;
    (limit.Admits(Plus(n, mid)) ? holds : fails) = mid;
  }
  return holds;
}

}  // namespace

std::int64_t PassIndices::ExactSteps(float n) {
  constexpr std::int64_t k2To24 = std::int64_t{1} << 24;
  const SingleFields fields = FieldsOf(n);
  if (!fields.IsFinite()) return 0;  // no index of a loop: every single it holds is finite
  std::uint64_t M = fields.significand();
  if (M == 0) return k2To24 - 1;  // a zero: g = 1, the steps to 2^24 - 1
  // |n| = M * 2^e with M odd: the grid g is 2^min(e, 0).
  int e = fields.exponent();
  const int zeros = std::countr_zero(M);
  M >>= zeros;
  e += zeros;
  const bool negative = fields.negative;
  if (e >= 0) {
    // A whole n (g = 1): L = 2^24 - n - 1 while |n| <= 2^24; beyond, no step is exact.
    if (std::bit_width(M) + e > 25 || (M << e) > static_cast<std::uint64_t>(k2To24)) return 0;
    const std::int64_t whole = static_cast<std::int64_t>(M << e);
    return std::max<std::int64_t>(0, k2To24 - (negative ? -whole : whole) - 1);
  }
  // g = 2^-s, n = K * g with |K| = M < 2^24. From s = 25 on, 2^24 * g <= 1/2 while n + 1 > 1/2:
  // not even the first step is sure to be exact.
  const int s = -e;
  if (s >= 25) return 0;
  const std::int64_t K = negative ? -static_cast<std::int64_t>(M) : static_cast<std::int64_t>(M);
  // ceil((2^24 - K) / 2^s) - 1, the shift of a negative number rounding down (floor).
  return -((K - k2To24) >> s) - 1;
}

PassIndices::PassIndices(float first_n, SingleUpperBound limit) {
  assert(limit.Admits(first_n));
  std::int64_t pass = 0;
  float n = first_n;
  for (;;) {
    // n is the index of `pass`, and the loop test holds for it.
    const std::int64_t L = ExactSteps(n);
    const std::int64_t last = LastWithin(n, L, limit);
    stretches_.push_back({pass, n, last + 1});
    if (last < L) {  // the loop test fails after the exact step to n + last + 1
      passes_ = pass + last + 1;
      after_ = Plus(n, last + 1);
      return;
    }
    const float end = Plus(n, L);
    const float next = StepSingle(end);  // the one step that may round
    pass += L + 1;
    if (SameSingle(next, end)) {  // the index stalls after this pass
      passes_ = pass;
      stalls_ = true;
      after_ = end;
      return;
    }
    if (!limit.Admits(next)) {
      passes_ = pass;
      after_ = next;
      return;
    }
    n = next;
  }
}

float PassIndices::At(std::int64_t pass) const {
  assert(pass >= 0 && pass <= passes_);
  if (pass == passes_) return after_;
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), pass,
                                      [](std::int64_t p, const Stretch& s) { return p < s.first_pass; });
  const Stretch& s = *(after - 1);
  return Plus(s.first_n, pass - s.first_pass);
}

}  // namespace torvek::summation
