// The additions into Sum of a stretch of passes, Sum := RN24(RN64(t + Sum)) for each term t in
// pass order (RN64: rounded to Extended, 64 bits, nearest, ties to even; RN24: the store into a
// single), made as whole numbers in the grid of one binade of the singles. A thread can so sum a
// stretch of terms before the Sum it starts from is known, and the thread that adds in pass order
// then checks and applies each piece of it in a few operations.
//
// Why the additions become whole numbers: the lemma of binade_grid.hpp. In the grid of a binade
// B (u = 2^max(E-23, -149) the unit of its singles, lo = 2^E / u, the bounds [lo, top]), a pass
// from a Sum of m units whose m + floor(t / u) lies within [lo, top] leaves m + k units, k a whole
// number set by t alone but at a tie, where it makes m + k even. Two uses of it:
//
//  1. A stretch. For passes j = 0 .. L-1 from S_0 = m_0 * u, let M_0 = 0, M_(j+1) = M_j + k_j with
//     k_j as in the lemma for the parity of m_0 + M_j, and X_j = M_j + floor(t_j / u). If
//     lo <= m_0 + X_j <= top for every j, then by the lemma and induction every
//     S_j = (m_0 + M_j) * u is a multiple of u with S_j + t_j in B, and the Sum after the stretch
//     is (m_0 + M_L) * u. The sequences M and X depend on m_0 only through its
//     parity (only a tie looks at m, and only at m's parity). So the stretch is summed twice, once
//     for each parity of the start, into the sum D = M_L and the least and greatest X; for a start
//     S known later that is a multiple of u, with m_0 = S / u, the test
//     lo <= m_0 + min X and m_0 + max X <= top (each for m_0's parity) is the whole check, and the
//     Sum after the stretch is (m_0 + D) * u. The two runs agree up to the first tie, after which
//     m is even in both, so they make the same increments and differ by one unit: one run, and
//     that unit, give both (with least and greatest X bounded at most one unit more strictly).
//  2. Exact stretches, across binades and signs. Let h = 2^k, -149 <= k <= 104, divide S_0 and
//     every term of a stretch, and let every partial sum x_j = S_0 + t_0 + ... + t_j lie strictly
//     within 2^24 * h of zero. Then each x_j is a single and an Extended (at most 24 significant
//     bits at or above 2^k, the singles' least unit or more; below 2^24 * 2^104, under the store's
//     overflow), so neither rounding changes it: S_(j+1) = x_j exactly (+0 for an x_j of zero, as
//     the addition of two opposite values gives, unless S_0 is -0 and the terms before are
//     zeros: a start of -0 is left out). For a start S known later that h divides, with
//     m_0 = S / h, the test -2^24 < m_0 + min P and m_0 + max P < 2^24 over the partial sums P of
//     the terms in units of h is the whole check, and the Sum after the stretch is
//     (m_0 + P_L) * h. (A Sum of whole numbers changing sign, A = -1 with B whole, is made so.)
// Whatever neither can hold (an x outside B with terms of many bits: a binade crossed, a sign
// change, a Sum of zero; a Sum below 2^-149, a term of 2^28 units or more, a Sum that is no
// multiple of u) is a pass made as the loop makes it.
//
// Contract:
//  - SumStretch(terms, count, start, sums) makes the additions of `count` passes from the Sum
//    `start` (a prediction where the start is not known yet) and records them in `sums`: pieces,
//    each a run of grid passes (with the checks of 1), an exact run (with those of 2) or a run of
//    passes to make one by one, and the Sum they lead to from `start`. sums.end is the Sum after
//    sums.upto passes from `start`, bit for bit what the passes made one by one with every check
//    give; sums.upto < count where a pass made as the loop makes it raised a failure flag (its
//    addition or its store overflows): from that pass on, the passes are for the checked way,
//    which raises.
//  - AddStretch(sums, terms, sum) makes the same additions from the true Sum `sum`: sums.end when
//    `sum` is the predicted start; else each grid piece by its check while its check holds, and
//    the rest by SumStretch from the Sum reached. It returns the passes made (sums.count, or
//    fewer where a pass raised a flag, as above) and leaves the Sum after them in `sum`.
//  - Both need the run's settings in force; neither allocates; the flags are cleared on entry
//    and left standing only where a pass raised one.
#pragma once

#include <cstdint>

#include "arith/extended.hpp"
#include "summation/binade_grid.hpp"

namespace torvek::summation {

struct GridPiece {
  enum Kind : std::uint8_t { kOneByOne, kGrid, kExact };
  int begin = 0, end = 0;  // the passes [begin, end) of the stretch
  Kind kind = kOneByOne;   // passes to make one by one, a grid piece (1), an exact one (2)
  // A grid piece's grid; an exact one's unit h = 2^grid.q, with [grid.low, grid.top] =
  // [-2^24 + 1, 2^24 - 1] and a positive sign. m_0 + X must lie within [grid.low, grid.top].
  BinadeGrid grid;
  // By the parity of m_0: the sum of the increments, the least and the greatest X (an exact
  // piece: the partial sums P, alike for both parities).
  std::int64_t delta[2] = {}, min_x[2] = {}, max_x[2] = {};
};

struct StretchSums {
  static constexpr int kMaxPieces = 8;
  int count = 0;    // the passes summed
  float start = 0;  // the Sum they were summed from
  float end = 0;    // the Sum after `upto` passes from `start`
  int upto = 0;     // passes made before one that raised a failure flag, or count
  int pieces = 0;
  GridPiece piece[kMaxPieces];
};

// The passes of a grid piece shorter than this are recorded as passes to make one by one: a
// piece costs its check, and a few passes are made as fast.
inline constexpr int kMinGridPasses = 16;

void SumStretch(const arith::Extended* terms, int count, float start, StretchSums& sums);

// The Sum after a grid or exact piece from `sum`, if its check holds.
bool ApplyPiece(const GridPiece& piece, float& sum);

// How AddStretch made a stretch: by its prediction, by its pieces' checks, or partly by the
// walk from the true Sum.
enum class StretchPath { Predicted, Pieces, Walked };

int AddStretch(const StretchSums& sums, const arith::Extended* terms, float& sum, StretchPath* path = nullptr);

}  // namespace torvek::summation
