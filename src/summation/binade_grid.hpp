// The grid of one binade of the singles, in which a pass's addition into Sum,
// Sum := RN24(RN64(t + Sum)) (RN64: rounded to Extended, 64 bits, nearest, ties to even; RN24: the
// store into a single), is an addition of whole numbers. The grid sums (grid_sum.hpp) and the
// stalled sums (stalled_sum.hpp) both stand on the lemma below, and both read a Sum and a term in
// a grid's units through this header alone.
//
// The lemma. Take a binade B = [2^E, 2^(E+1)) with -149 <= E <= 127 (the negative binade is the
// same mirrored: both roundings are symmetric, RN(-x) = -RN(x), so the sum of -S and -t is the
// negation of that of S and t; a grid reads every value with B's sign taken as positive). Let
// u = 2^max(E-23, -149) be the unit of the singles in B, g = 2^(E-63) that of Extended, u = 2^w * g
// (w = 40, or up to 63 for the binades of the subnormal singles), and lo = 2^E / u, hi = 2 * lo
// (whole numbers).
//
//  1. One pass. Let S = m * u (m whole) and x = S + t lie in B. Then the new Sum is (m + k) * u,
//     where, with d = RN_g(t) (t rounded to a multiple of g, ties to the even multiple) and
//     |d| / u = a + F (a whole, 0 <= F < 1), |k| = a when F < 1/2, a + 1 when F > 1/2, and at
//     F = 1/2 (a tie) whichever of a and a + 1 makes m + k even; k has the sign of t.
//     Proof. RN64 rounds the values of B to the multiples of g (the Extended values of B, and
//     2^(E+1) above them), ties to the even one (the significand's last bit is that multiple's
//     parity). S is a multiple of u, so S / g is even: the multiples of g around S + t are S
//     plus those around t, the even one of a tie S plus the even one, so RN64(x) = S + d, which
//     lies in [2^E, 2^(E+1)] (rounding to a grid that holds both ends keeps x between them).
//     On [2^E, 2^(E+1)] the singles are the multiples of u (the normal singles of B and 2^(E+1),
//     or for E < -126 the subnormal grid 2^-149, up to 2^(E+1) <= 2^-126), and RN24 ties to the
//     even multiple (the significand is the multiple itself, or lo plus it). S + d = (m + a + F) * u
//     for t > 0 rounds to (m + a) * u below a half, to (m + a + 1) * u above, and at a half to the
//     even one of the two; for t < 0, S + d = (m - a - F) * u likewise, and m - a is even exactly
//     when m + a is.
//     So k depends on m only at a tie, and only through m's parity; and after a tie m + k is even.
//  2. The test is on whole numbers. x / u = m + t / u with m whole, so floor(x / u) =
//     m + floor(t / u), and x is in B exactly when lo <= m + floor(t / u) <= hi - 1.
//  3. No overflow. The new Sum is at most 2^(E+1); for E = 127 that is 2^128, the store's
//     overflow, so there the test asks for m + floor(t / u) <= hi - 2: then x < (hi - 1) * u, a
//     multiple of g, so RN64(x) <= (hi - 1) * u and the new Sum is at most the largest single.
// So a pass from a Sum of m units with m + floor(t / u) within [lo, top] (top = hi - 1, or hi - 2
// for E = 127) is the whole-number step m := m + k of 1, and nothing else is needed of it.
//
// Contract:
//  - GridOf(negative, E), -149 <= E <= 127: the grid of B (or its negation): u = 2^q and the
//    bounds [low, top] = [lo, top] of 2 and 3.
//  - GridAt(S, t): the grid of the binade that holds RN64(S + t), when that is a binade of the
//    singles: a guess of the binade of S + t itself, which the test of 2 confirms or not.
//  - TermIn(grid, t): |t| / u as its whole part, the 64 bits of fraction below it and whether
//    bits below those are lost, and t's sign against B's, for |t| < 2^28 u; `floor` is
//    floor(t / u) with B's sign taken as positive. A larger term keeps S + t in B only for a Sum
//    outside B by 2^27 units or more: that pass crosses into B from far away, and no pass with
//    that term stays in B after it (the next Sum is in B, and B is 2^24 units wide at most).
//  - UnitsOf(S, grid): S / u with B's sign taken as positive, when S is a finite multiple of u
//    with |S| < 2^40 u: a larger Sum meets no test of a grid with a term TermIn takes
//    (m + floor(t / u) would lie 2^39 units from B), and the exact sums of grid_sum.cpp, which
//    read their starts in units of a grid too, keep them below 2^40 units.
//  - SingleOf(m, grid): the single m * u, for lo <= m <= 2 * lo.
//  - Exact, no flags raised but by GridAt's addition (which can raise none: both operands are
//    finite and |S + t| is far below the Extended range); need the run's settings in force.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "arith/extended.hpp"

namespace torvek::summation {

struct BinadeGrid {
  bool negative = false;          // B's sign
  int q = 0;                      // u = 2^q
  std::int64_t low = 0, top = 0;  // the bounds of m + floor(t / u) (2 and 3); low = lo = 2^(E - q)
};

inline BinadeGrid GridOf(bool negative, int E) {
  BinadeGrid grid;
  grid.negative = negative;
  grid.q = std::max(E - 23, -149);
  grid.low = std::int64_t{1} << (E - grid.q);
  grid.top = 2 * grid.low - (E == 127 ? 2 : 1);
  return grid;
}

inline std::optional<BinadeGrid> GridAt(float sum, arith::Extended term) {
  const arith::ExtendedBits x = arith::ToBits(arith::Add(arith::FromSingle(sum), term));
  const int field = x.sign_exponent & 0x7FFF;
  if (field == 0 || field == 0x7FFF) return std::nullopt;  // zero, below the singles, or overflowed
  const int E = field - arith::kExtendedBias;
  if (E < -149 || E > 127) return std::nullopt;
  return GridOf((x.sign_exponent & 0x8000) != 0, E);
}

inline std::optional<std::int64_t> UnitsOf(float sum, const BinadeGrid& grid) {
  const arith::SingleFields s = arith::FieldsOf(sum);
  if (!s.IsFinite()) return std::nullopt;   // no Sum: every Sum is finite
  const std::uint64_t M = s.significand();  // |S| = M * 2^e, M < 2^24
  if (M == 0) return 0;
  const int e = s.exponent();
  std::uint64_t m;
  if (e >= grid.q) {
    if (e - grid.q > 16) return std::nullopt;  // |S| >= 2^40 u (a normal S: M >= 2^23)
    m = M << (e - grid.q);
  } else {
    const int drop = grid.q - e;
    if (drop >= 24 || (M & ((std::uint64_t{1} << drop) - 1)) != 0) return std::nullopt;  // no multiple of u
    m = M >> drop;
  }
  return s.negative != grid.negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
}

struct TermInUnits {
  bool negative = false;       // t's sign is not B's
  std::uint64_t whole = 0;     // floor(|t| / u), below 2^28
  std::uint64_t fraction = 0;  // the next 64 bits of |t| / u
  std::int64_t floor = 0;      // floor(t / u), B's sign taken as positive
};

// |t| = significand * 2^(max(field, 1) - bias - 63) = significand * 2^-r units of u, with
// r = 63 + q + bias - max(field, 1): the whole units are the significand's bits from r up, the
// fraction the 64 below them. A zero term has r far above 64 and reads as nothing. The floor of
// a negative t is one unit below -whole unless the fraction, and every bit below it, is zero
// (bits below the fraction exist only where |t| < u / 2).
[[gnu::always_inline]] inline std::optional<TermInUnits> TermIn(const BinadeGrid& grid, arith::Extended term) {
  const arith::ExtendedBits t = arith::ToBits(term);
  const int field = t.sign_exponent & 0x7FFF;
  const int r = 63 + grid.q + arith::kExtendedBias - (field == 0 ? 1 : field);
  TermInUnits units;
  units.negative = ((t.sign_exponent >> 15) != 0) != grid.negative;
  bool lost = false;
  if (r <= 64) {
    if (r < 36) return std::nullopt;  // 2^28 units or more
    units.whole = (t.significand >> (r - 1)) >> 1;
    units.fraction = t.significand << (64 - r);
  } else if (r < 128) {
    units.fraction = t.significand >> (r - 64);
    lost = (t.significand << (128 - r)) != 0;
  } else {
    lost = t.significand != 0;
  }
  const auto a = static_cast<std::int64_t>(units.whole);
  units.floor = units.negative ? -a - (units.fraction != 0 || lost ? 1 : 0) : a;
  return units;
}

// The single m * u, for m within [low, 2 * low]: the bits ((q + 149) << 23) + m (for a normal
// binade m = 2^23 + the stored fraction and q + 150 its biased exponent; for the subnormal ones
// q = -149 and m the stored bits; m = 2 * low is the next binade's first single in both).
inline float SingleOf(std::int64_t m, const BinadeGrid& grid) {
  const std::uint32_t bits = (static_cast<std::uint32_t>(grid.q + 149) << 23) + static_cast<std::uint32_t>(m);
  return arith::BitCast<float>(grid.negative ? bits | 0x80000000u : bits);
}

}  // namespace torvek::summation
