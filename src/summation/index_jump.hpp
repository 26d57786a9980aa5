// The index of every pass of a run known ahead: n after k steps n := n + 1 (rounded to single),
// and the number of passes the loop makes before its test n <= Limit fails or the index stalls,
// found without stepping through the passes one by one.
//
// Contract:
//  - PassIndices(first_n, limit) describes the passes of a loop whose next pass has the index
//    first_n (the loop test holds for it). passes() is the number of passes made until the test
//    n <= Limit fails after a step, or until a step leaves n where it was (stalls()); At(p) is the
//    index of pass p, for 0 <= p < passes(), and At(passes()) the index after the last pass. Each
//    is bit for bit what stepping the index pass by pass gives (a test holds the two together).
//  - Building costs a few steps per binade the index crosses (at most a few dozen), At a binary
//    search over them and one exact addition. Nothing here changes a failure flag: every addition
//    is exact.
//  - Needs the run's settings in force (a RunSettingsScope of the caller).
//
// Why n + k can be formed directly. Take a single n and let g be the largest power of two that
// is at most 1 and divides n (g = 1 for n = 0 and for every whole n). Every n + j, j a whole
// number, is a multiple of g, and a multiple k * g with |k| < 2^24 is a single: it has at most 24
// significant bits at or above 2^log2(g) >= 2^-149, the singles' smallest unit. So while
// |n + j| < 2^24 * g for every j = 1..k, the step n + 1, formed in Extended (exact: 24 bits), is a
// single itself and the rounding to single leaves it: the k-th step gives n + k, exactly (and +0
// where n + j is zero, as the step's addition does). Counting up, |n + j| < 2^24 * g holds from
// j = 1 to the last j with n + j < 2^24 * g, so the steps are exact for
//   j <= L(n) = ceil(2^24 * g - n) - 1,
// which is at least 2^24 - 1 - n for a whole n with |n| <= 2^24 (the grid g = 1). The first step
// beyond L(n) is made as the loop makes it, rounded; it rounds only where n + 1 leaves the
// singles of grid g: at the edge of a binade (n + 1 reaches 2^24 * g, where the unit doubles) and
// after a start whose fraction is finer than the unit above (0.003 + 1). Past that step the new
// n is at least 2^24 * g_old (rounding is monotone and 2^24 * g_old is a single), so its unit and
// its grid are at least 2 * g_old, or the grid is 1: from 2^-149 up, at most 150 such steps. The
// only other rounding steps are those of a magnitude above 2^24 (grid 1, unit 2 or more, where no
// step is exact): n + 1 rounds back to n (the stall) or, at a unit of 2, a tie moves it by 2 once,
// to an even significand, after which it stalls or reaches -2^24. In practice a run is a handful
// of stretches: a whole start is one stretch to 2^24 - 1, the step to 2^24, and the stall there.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/single.hpp"

namespace torvek::summation {

class PassIndices {
 public:
  // first_n must pass the loop test: limit.Admits(first_n).
  PassIndices(float first_n, arith::SingleUpperBound limit);

  std::int64_t passes() const { return passes_; }
  // The last pass's step left the index where it was (n + 1 rounded back to n).
  bool stalls() const { return stalls_; }
  // The index of pass p, 0 <= p <= passes(); At(passes()) is the index after the last pass.
  float At(std::int64_t pass) const;

  // The exact steps from n, L(n) above: with g the grid of n (the largest power of two that is
  // at most 1 and divides n), the largest L >= 0 such that |n + j| < 2^24 * g for every
  // j = 1..L. The j-th step from n gives n + j for every j <= L; the step after them is the
  // first that may round (it reaches 2^24 * g, where the unit doubles, and is exact only where
  // n + L + 1 is 2^24 * g itself). 0 for an n whose first step may round, and for no finite n.
  static std::int64_t ExactSteps(float n);

 private:
  // Passes first_pass .. first_pass + length - 1 have the indices first_n + 0 .. length - 1.
  struct Stretch {
    std::int64_t first_pass;
    float first_n;
    std::int64_t length;
  };

  std::vector<Stretch> stretches_;
  std::int64_t passes_ = 0;
  bool stalls_ = false;
  float after_ = 0;  // At(passes_)
};

}  // namespace torvek::summation
