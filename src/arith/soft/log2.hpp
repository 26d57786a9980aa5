// The software FYL2X: y * log2(x) rounded once to the nearest Extended.
//
// Contract:
//  - PreparedLog2(x), for a positive finite x (subnormals included), keeps log2(x) as a 128-bit
//    significand within one unit of its last place (or exactly, when x is a power of two), and x
//    itself for the slow path. It costs a multiple-precision logarithm, once per x; it is
//    immutable afterwards, so threads may share one.
//  - Fyl2x(y, prepared x), for any finite y: y * log2(x) correctly rounded, in every case: to
//    nearest, ties to even, 64-bit precision; a result below the normal range rounded once at the
//    subnormal precision; a result beyond the range gives infinity and the overflow flag (through
//    RoundPack). A zero factor gives a zero whose sign is sign(y) xor (x < 1), as the x87 gives it
//    (log2 1 = +0, so y * log2 1 has the sign of y). No other flag is raised.
//  - Cost: the fast path is inline and costs two 64 x 64 products, a test and RoundPack; it
//    decides every case but those whose exact result lies within 2^-62 units in the last place
//    of a rounding boundary (a midpoint between two Extended values), and those below the normal
//    range that the interval test below cannot decide. The slow path (log2.cpp) is exact.
//  - The fast path does not allocate, except to round a result below the normal range.
//
// Correct rounding. log2(x) is rational only for a power of two x, where it is an integer and
// the product is formed exactly; for every other x, y * log2(x) is irrational (or 0 for y = 0),
// never a midpoint, so raising the precision decides it in the end: the slow path's Ziv loop
// terminates.
#pragma once

#include <cassert>
#include <cstdint>

#include "arith/soft/multiprecision.hpp"
#include "arith/soft/soft_extended.hpp"
#include "arith/u128.hpp"

namespace torvek::arith::soft {

class PreparedLog2;
Extended Fyl2x(Extended y, const PreparedLog2& x);

namespace detail {
bool Fyl2xFast(Extended y, const PreparedLog2& x, Extended* result);
Extended Fyl2xSlow(Extended y, const PreparedLog2& x);
}  // namespace detail

class PreparedLog2 {
 public:
  // Precondition: x positive and finite (a normal with its integer bit, or a subnormal).
  explicit PreparedLog2(Extended x);

  Extended x() const { return x_; }
  // log2(x) ~ (-1)^negative * significand / 2^127 * 2^exponent, |error| < 2^(exponent - 127);
  // exact when x is a power of two; significand 0 (and exponent 0) for x = 1.
  U128 significand() const { return U128{hi_, lo_}; }
  int exponent() const { return exponent_; }
  bool negative() const { return negative_; }
  bool exact() const { return exact_; }

 private:
  friend bool detail::Fyl2xFast(Extended, const PreparedLog2&, Extended*);

  Extended x_;
  std::uint64_t hi_ = 0, lo_ = 0;  // |log2 x| significand, bit 127 set unless x = 1
  int exponent_ = 0;               // of |log2 x|: 2^exponent <= |log2 x| < 2^(exponent + 1)
  bool negative_ = false;          // x < 1
  bool exact_ = false;             // x is a power of two: the significand is log2 x exactly
};

namespace detail {

// The fast path. Returns true with *result set when the rounding is decided.
//
// Error bound. With Y the 64-bit significand of y (bit 63 set after normalizing a subnormal) and
// L the 128-bit significand of log2 x, the product Q = Y * L is formed exactly in 192 bits:
//   - the one error is that of L: |L - L_exact| < 1 (a unit of L's last place, PreparedLog2's
//     guarantee), so |Q - Y * L_exact| < Y < 2^64 units of Q's last bit;
//   - 2^190 <= Q < 2^192; Q is shifted left by one when below 2^191, doubling the bound to 2^65.
// The result's 64-bit significand is the top word q2 of the normalized Q, the 128 bits below it
// (q1, q0) decide the rounding; the midpoint is q1:q0 = 2^127. The exact value lies within 2^65
// of Q, so it rounds like Q unless |q1:q0 - 2^127| <= 2^65. That can only hold for
// q1 in [2^63 - 2, 2^63 + 1]: for q1 <= 2^63 - 3, q1:q0 < 2^127 - 2^65, and for q1 >= 2^63 + 2,
// q1:q0 >= 2^127 + 2^65. Those four values of q1 go to the slow path (probability 2^-62). The
// bound is relative (the rounding unit is relative to the result), so it holds as well for the
// tiny log2 x near x = 1, whose L is relative too.
// Overflow: the test holds as it stands (the exact value and Q round to the same significand at
// an unbounded exponent, and RoundPack then overflows both alike). Below the normal range the
// rounding unit is larger than the word q2's last bit: those results round the interval
// [Q - 2^65, Q + 2^65] at both ends instead (RoundIfDecided), a rare case outside the program's
// own values (y would be an Extended subnormal or nearly).
// The rounding test of the normal range, on the word q1 below the 64 kept bits: whether q1:q0 may
// lie within 2^65 of the midpoint 2^127, that is whether q1 is in [2^63 - 2, 2^63 + 1] (below).
constexpr bool Fyl2xUndecided(std::uint64_t q1) { return q1 - (kIntegerBit - 2) <= 3; }

inline bool Fyl2xFast(Extended y, const PreparedLog2& x, Extended* result) {
  // Unpack.
  const bool negative = SignOf(y) != x.negative_;
  assert(BiasedExponentOf(y) <= kMaxBiasedExponent);  // y finite

  // Specials: a zero factor (y = 0 or x = 1) gives a zero of the product's sign.
  if (y.significand == 0 || (x.hi_ | x.lo_) == 0) {
    *result = Zero(negative);
    return true;
  }
  assert(BiasedExponentOf(y) == 0 || (y.significand & kIntegerBit) != 0);
  const Normalized ny = Normalize(y);

  // Compute: Q = Y * L, 192 bits (q2, q1, q0).
  const U128 high = Mul64(ny.significand, x.hi_);
  const U128 low = Mul64(ny.significand, x.lo_);
  const U128 middle = Add(U128{0, high.lo}, U128{0, low.hi});
  std::uint64_t q2 = high.hi + middle.hi, q1 = middle.lo, q0 = low.lo;
  // y * log2 x = Q / 2^190 * 2^(ey + eL); normalize Q to 2^191 <= Q < 2^192.
  int exponent = ny.exponent + x.exponent_ + 1;
  if ((q2 >> 63) == 0) {
    q2 = (q2 << 1) | (q1 >> 63);
    q1 = (q1 << 1) | (q0 >> 63);
    q0 <<= 1;
    --exponent;
  }

  // Round: exact products directly; otherwise the rounding test above.
  if (x.exact_) {
    *result = RoundPack(negative, exponent, U128{q2, q1}, q0 != 0);
    return true;
  }
  if (exponent + kBias >= 1) {
    if (Fyl2xUndecided(q1)) return false;
    *result = RoundPack(negative, exponent, U128{q2, q1}, q0 != 0);
    return true;
  }
  // Below the normal range: the two ends of [Q - 2^65, Q + 2^65].
  const mp::Natural q = mp::ShiftLeft(mp::Natural{U128{q2, q1}}, 64) + mp::Natural{q0};
  const mp::Natural error = mp::Natural::PowerOfTwo(65);
  const std::optional<Extended> r = mp::RoundIfDecided(mp::Interval{negative, q - error, q + error, exponent - 191});
  if (!r) return false;
  *result = *r;
  return true;
}

}  // namespace detail

// y * log2(x), correctly rounded. Precondition: y finite.
inline Extended Fyl2x(Extended y, const PreparedLog2& x) {
  Extended r;
  if (detail::Fyl2xFast(y, x, &r)) [[likely]]
    return r;
  return detail::Fyl2xSlow(y, x);
}

// The same for a single use of x: Fyl2x(y, PreparedLog2(x)).
inline Extended Fyl2x(Extended y, Extended x) { return Fyl2x(y, PreparedLog2(x)); }

}  // namespace torvek::arith::soft
