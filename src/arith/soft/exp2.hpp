// The software F2XM1: 2^x - 1 for 0 <= x <= 0.5, rounded once to the nearest Extended; and the
// power's 2^y, which is made of it.
//
// Contract:
//  - F2xm1(x) for 0 <= x <= 0.5, subnormals included: 2^x - 1 correctly rounded in every case
//    (nearest, ties to even, 64-bit precision; a result below the normal range rounded once at
//    the subnormal precision). +0 gives +0 and -0 gives -0, as the x87 does. No flag is raised:
//    the result is always finite and never overflows.
//  - Cost: first the binary64 fast path where the target has one (binary64.hpp: doubles, a table
//    of 257 entries; it declines about one argument in 2^7, and those below 2^-128); then the
//    integer fast path, inline (a table of 129 entries, a polynomial of degree 8 in 64- and
//    128-bit integers), which decides every case but those whose exact result lies within 2^-28.8
//    units in the last place of a midpoint (about one in 2^28), which the exact slow path
//    (exp2.cpp) rounds. The fast paths do not allocate, except to round a result below the
//    normal range.
//
//  - TwoToThe(y) for finite y: the power's steps after FYL2X, as the x87 makes them (FRNDINT,
//    FSUB, F2XM1, FLD1 and FADD, FDIVR, FSCALE): i := RoundToInteger(y), f := Subtract(y, i),
//    r := AddOne(F2xm1(Abs(f))), r := Reciprocal(r) for a negative f, and Scale(r, i); the result
//    and the flags (the scaling's overflow) are those of the steps, bit for bit. The binary64
//    path (binary64.hpp) makes them at once on unpacked values where it applies, about every
//    step of a pass; the steps themselves make the rest.
//
// Correct rounding. 2^x is irrational for every rational x that is not an integer, so 2^x - 1 is
// never a midpoint for 0 < x <= 0.5 and the slow path's Ziv loop terminates; x = 0 is exact.
#pragma once

#include <cassert>
#include <cstdint>

#include "arith/soft/basic.hpp"
#include "arith/soft/binary64.hpp"
#include "arith/soft/multiprecision.hpp"
#include "arith/soft/soft_extended.hpp"
#include "arith/u128.hpp"

namespace torvek::arith::soft {
namespace detail {

// kExp2Table[j] = 2^(j/256) - 1 rounded to nearest in units of 2^-128, j = 0..128 (a test proves
// every entry against MPFR).
extern const U128 kExp2Table[129];

// The polynomial Q(r) ~ (2^r - 1) / r for 0 <= r < 2^-8, written in rho = 256 r:
//   Q = sum over i = 1..9 of d_i rho^(i - 1),   d_i = (ln 2)^i / i! * 2^(-8 (i - 1)).
// Each d_i is rounded to nearest in the unit its Horner level is held in (a test proves them
// against MPFR):
//   level  d_i ~        unit     held in
//   1      2^-0.53      2^-128   128 bits
//   2      2^-10.06     2^-128   128 bits
//   3      2^-20.17     2^-128   128 bits
//   4      2^-30.70     2^-94    64 bits
//   5      2^-41.55     2^-105   64 bits
//   6      2^-52.66     2^-116   64 bits
//   7      2^-64.00     2^-127   64 bits
//   8      2^-75.53     2^-128   64 bits
//   9      2^-87.23     2^-128   64 bits
// Every level's value S_i = d_i + rho S_(i+1) < d_i (1 + 2^-10) fits its word: the units were
// chosen as the smallest with S_i / unit < 2^64 (levels 4 to 7).
inline constexpr U128 kQ1{0xb17217f7d1cf79abu, 0xc9e3b39803f2f6afu};
inline constexpr U128 kQ2{0x003d7f7bff058b1du, 0x50de2d60dd92e6c0u};
inline constexpr U128 kQ3{0x00000e35846b8250u, 0x5fc599d3b15d995fu};
inline constexpr std::uint64_t kQ4 = 0x9d955b7dd273b94eu;
inline constexpr std::uint64_t kQ5 = 0xaec3ff3c53398884u;
inline constexpr std::uint64_t kQ6 = 0xa184897c363c3b7au;
inline constexpr std::uint64_t kQ7 = 0x7ff2ff1622c31a1bu;
inline constexpr std::uint64_t kQ8 = 0x00162c0223a5c824u;
inline constexpr std::uint64_t kQ9 = 0x000001b5253d395eu;

// x >> n for any n >= 0 (0 from 128 on).
inline U128 ShiftRightAny(U128 x, int n) { return n >= 128 ? U128{} : ShiftRight(x, n); }
// floor(r * s / 2^n), n >= 64 (the result fits 64 bits).
inline std::uint64_t MulShift(std::uint64_t r, std::uint64_t s, int n) { return ShiftRightAny(Mul64(r, s), n).lo; }
// floor(r * s / 2^n) for a 128-bit s, n >= 64: the 192-bit product's top 128 bits, floor(r s /
// 2^64) = r s.hi + floor(r s.lo / 2^64) exactly, then shifted.
inline U128 MulShift(std::uint64_t r, U128 s, int n) {
  const U128 top = Add(Mul64(r, s.hi), U128{0, Mul64(r, s.lo).hi});
  return ShiftRightAny(top, n - 64);
}

// Q(rho) in units of 2^-128, for rho = r * 2^-shift, shift >= 64 (so rho < 1), by Horner's rule.
// Each level is d_i plus rho times the level above, the product shifted into the level's unit:
// by shift + (unit_i - unit_(i+1)) bits.
inline U128 Exp2Polynomial(std::uint64_t r, int shift) {
  std::uint64_t s = kQ9;
  s = kQ8 + MulShift(r, s, shift);                            // 2^-128 <- 2^-128
  s = kQ7 + MulShift(r, s, shift + 1);                        // 2^-127 <- 2^-128
  s = kQ6 + MulShift(r, s, shift + 11);                       // 2^-116 <- 2^-127
  s = kQ5 + MulShift(r, s, shift + 11);                       // 2^-105 <- 2^-116
  s = kQ4 + MulShift(r, s, shift + 11);                       // 2^-94 <- 2^-105
  U128 q = Add(kQ3, ShiftRightAny(Mul64(r, s), shift - 34));  // 2^-128 <- 2^-94
  q = Add(kQ2, MulShift(r, q, shift));
  return Add(kQ1, MulShift(r, q, shift));
}

// The rounding test's bound, in units of 2^-64 of the result's last place (see F2xm1Fast), and
// the test: whether the word dropped below the 64 kept bits lies within it of the midpoint 2^63.
inline constexpr std::uint64_t kExp2ErrorBound = std::uint64_t{1} << 36;
constexpr bool F2xm1Undecided(std::uint64_t dropped) {
  return dropped - (kIntegerBit - kExp2ErrorBound) <= 2 * kExp2ErrorBound;
}

// The fast path. Returns true with *result set when the rounding is decided.
//
// Method. x >= 2^-8: x = j/256 + r with j = floor(256 x) in 1..128 and 0 <= r < 2^-8 exact,
//   2^x - 1 = E_j + (1 + E_j) P,   E_j = 2^(j/256) - 1 (the table),   P = 2^r - 1 = r Q(r),
// a sum of positive terms, formed in fixed point with 128 fraction bits. x < 2^-8 (j = 0,
// subnormals included): 2^x - 1 = x Q(x), the exact 64-bit significand of x times Q, so the
// result keeps a relative bound however small x is.
//
// Error bound. Q(r): every error of a level reaches Q multiplied by rho^k <= 1:
//   - the series cut after d_9: the rest is below 1.001 d_10 < 2^-99.07;
//   - each d_i rounded: half its unit, sum 2^-94.99 (the 2^-94 of level 4 dominates);
//   - each Horner product cut (floor) to its level's unit, levels 1 to 8: sum < 2^-93.99;
//   total |dQ| < 2^-93.38, relative |dQ| / Q < 2^-92.85 (Q >= ln 2).
// x < 2^-8: the product x Q is exact in 192 bits; the relative error is that of Q.
// x >= 2^-8: with F the computed 2^x - 1 in units of 2^-128,
//   - P = floor(R Q / 2^72) for r = R 2^-72: |dP| <= r |dQ| + 1;
//   - E_j: half a unit;  E_j P from three 64 x 64 products, its low parts cut: under 3 units;
//   - |dF| <= |dE| (1 + P) + |dP| (1 + E_j) + 3 units; the part r |dQ| (1 + E_j) is at most
//     |dQ| / Q of F = E_j + (1 + E_j) r Q, and the rest, 4.92 units, is below 2^-117.17 of F
//     since F >= E_1 > 2^-8.53;
//   relative error of F < 2^-92.85 + 2^-117.17 < 2^-92.857.
// A relative error e is below e 2^64 units in the last place of the result (the result is below
// 2^(k+1) for a last place 2^(k-63)), here 2^-28.857 units, or 2^35.143 units of the word below
// the 64 kept bits; one more unit for the bits of the product under that word, which are cut.
// So the exact value rounds like F unless F's dropped word lies within 2^35.15 of the midpoint
// 2^63: the test sends |dropped - 2^63| <= kExp2ErrorBound = 2^36 to the slow path.
// Results below the normal range (x below 2^-16382 / ln 2) round the interval of the same
// relative width at both ends (RoundIfDecided) instead.
inline bool F2xm1Fast(Extended x, Extended* result) {
  // Unpack.
  assert(BiasedExponentOf(x) == 0 || (x.significand & kIntegerBit) != 0);
  // Specials: a zero gives itself (the x87 keeps the sign of -0).
  if (x.significand == 0) {
    *result = x;
    return true;
  }
  assert(!SignOf(x));
  const Normalized n = Normalize(x);
  assert(n.exponent <= -2 || (n.exponent == -1 && n.significand == kIntegerBit));  // x <= 0.5

  // Compute: the significand of 2^x - 1 to 128 bits, and its exponent.
  U128 significand;
  int exponent;
  if (n.exponent >= -8) {
    // x 2^72 as j (its bits from 2^64 up) and R (below 2^64): x = j/256 + R 2^-72.
    const U128 scaled = ShiftLeft(U128{0, n.significand}, n.exponent + 9);
    const std::uint64_t j = scaled.hi, r = scaled.lo;
    const U128 q = Exp2Polynomial(r, 64);
    const U128 p = MulShift(r, q, 72);
    const U128 e = kExp2Table[j];
    const U128 ep = Add(Mul64(e.hi, p.hi), Add(U128{0, Mul64(e.hi, p.lo).hi}, U128{0, Mul64(e.lo, p.hi).hi}));
    const U128 f = Add(Add(e, p), ep);
    const int shift = CountLeadingZeros(f);  // 1..9: 2^-8.53 < F < 2^-1.27
    significand = ShiftLeft(f, shift);
    exponent = -1 - shift;
  } else {
    // rho = 256 x = X 2^-(55 - e); x Q = X Q 2^(e - 63 - 128), Q in [2^127, 2^128).
    const U128 q = Exp2Polynomial(n.significand, 55 - n.exponent);
    const U128 low = Mul64(n.significand, q.lo);
    const U128 top = Add(Mul64(n.significand, q.hi), U128{0, low.hi});  // X Q / 2^64
    exponent = n.exponent;
    significand = top;
    if ((top.hi >> 63) == 0) {
      significand = Add(ShiftLeft(top, 1), U128{0, low.lo >> 63});
      --exponent;
    }
    if (exponent + kBias < 1) {
      // Below the normal range: the interval [F - 2^100, F + 2^100] in units of the
      // significand's last bit / 2^64, which holds 2^-92.857 of F < 2^128 * 2^64.
      const mp::Natural f = mp::ShiftLeft(mp::Natural{significand}, 64);
      const mp::Natural error = mp::Natural::PowerOfTwo(100);
      const std::optional<Extended> r = mp::RoundIfDecided(mp::Interval{false, f - error, f + error, exponent - 191});
      if (!r) return false;
      *result = *r;
      return true;
    }
  }

  // Round: the rounding test, then RoundPack.
  if (F2xm1Undecided(significand.lo)) return false;
  *result = RoundPack(false, exponent, significand, false);
  return true;
}

Extended F2xm1Slow(Extended x);

}  // namespace detail

// 2^x - 1, correctly rounded. Precondition: 0 <= x <= 0.5. The binary64 fast path first
// (binary64.hpp), then the integer one, then the exact slow path.
inline Extended F2xm1(Extended x) {
  Extended r;
  if (detail::F2xm1Binary64(x, &r)) [[likely]]
    return r;
  if (detail::F2xm1Fast(x, &r)) [[likely]]
    return r;
  return detail::F2xm1Slow(x);
}

namespace detail {
// TwoToThe by its steps, one operation after the other (out of line: exp2.cpp).
Extended TwoToTheBySteps(Extended y);
}  // namespace detail

// 2^y by the power's steps; y finite. From |y| >= 2^15 on, |i| >= 2^15 and the scaling leaves
// the range whatever r in [2^-0.5, 2^0.5] is (r 2^i is beyond 2^16383 or below 2^-16446): +0 for
// y < 0, infinity and the overflow flag for y > 0, as Scale gives them. Then the binary64 path,
// then the steps.
inline Extended TwoToThe(Extended y) {
  const int biased = BiasedExponentOf(y);
  if (biased >= kBias + 15 && biased <= kMaxBiasedExponent && (y.significand & kIntegerBit) != 0) {
    if (SignOf(y)) return Zero(false);
    RaiseFlags(kOverflowFlag);
    return Infinity(false);
  }
  Extended r;
  if (detail::TwoToTheBinary64(y, &r)) [[likely]]
    return r;
  return detail::TwoToTheBySteps(y);
}

}  // namespace torvek::arith::soft
