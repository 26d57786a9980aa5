// Exact multi-precision arithmetic for the slow paths of FYL2X and F2XM1.
//
// The fast paths of the software FYL2X (log2.hpp) and F2XM1 (exp2.hpp) compute with 128-bit
// integers and a proven error bound; when the bound does not decide the rounding, they come here.
// This module computes log2(x) and 2^x - 1 as rigorous intervals in arbitrary precision, with
// natural numbers of any size and every truncation directed (down for a lower bound, up for an
// upper bound), so each interval contains the exact value by construction. A Ziv loop raises the
// precision until both ends of the interval round to the same Extended.
//
// Contract:
//  - Natural is an exact unsigned integer of any size; every operation is exact, or rounds as its
//    name says (Floor, Ceil). Nothing here uses floating-point arithmetic.
//  - Log2Interval(x, p) and Exp2m1Interval(x, p) contain the exact value; their relative width
//    is of the order of 2^-p (each bound is a sum of some p/3 terms, each off by at most one unit
//    of the bit p + 16); p >= 64.
//  - RoundIfDecided rounds an interval to Extended when both its ends round to the same value,
//    through RoundPack; it raises the overflow flag only when it returns an infinity.
//  - The slow paths allocate (std::vector) and take the time of thousands of operations; the
//    fast paths never call anything here except in the rare cases their rounding test cannot
//    decide.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "arith/soft/soft_extended.hpp"
#include "arith/u128.hpp"

namespace torvek::arith::soft {

// A finite nonzero Extended as significand * 2^(exponent - 63), with bit 63 of the significand
// set: the value's magnitude lies in [2^exponent, 2^(exponent + 1)). Subnormals are normalized,
// so the exponent goes down to -16382 - 63.
struct Normalized {
  std::uint64_t significand = 0;
  int exponent = 0;
};
// Precondition: x finite and nonzero, and normal ones carry their integer bit.
constexpr Normalized Normalize(Extended x) {
  const int biased = BiasedExponentOf(x);
  if (biased == 0) {
    const int shift = std::countl_zero(x.significand);
    return Normalized{x.significand << shift, 1 - kBias - shift};
  }
  return Normalized{x.significand, biased - kBias};
}

namespace mp {

// An unsigned integer of any size: little-endian 64-bit limbs, no zero limb at the top (zero has
// no limbs).
class Natural {
 public:
  Natural() = default;
  explicit Natural(std::uint64_t value);
  explicit Natural(U128 value);
  static Natural PowerOfTwo(int n);
  // From little-endian limbs.
  static Natural FromLimbs(const std::uint64_t* limbs, std::size_t count);

  bool IsZero() const { return limbs_.empty(); }
  // Number of significant bits; 0 for zero.
  int BitLength() const;
  // The 128 bits from bit `from` up (bits beyond the number are 0); from >= 0.
  U128 Bits128(int from) const;
  // Whether any bit below bit n is set.
  bool AnyBitBelow(int n) const;

  friend bool operator==(const Natural&, const Natural&) = default;
  friend int Compare(const Natural& a, const Natural& b);  // -1, 0, 1
  friend Natural operator+(const Natural& a, const Natural& b);
  // a - b, a >= b.
  friend Natural operator-(const Natural& a, const Natural& b);
  friend Natural operator*(const Natural& a, const Natural& b);
  friend Natural ShiftLeft(const Natural& a, int n);
  friend Natural ShiftRightFloor(const Natural& a, int n);
  friend Natural ShiftRightCeil(const Natural& a, int n);
  // floor(a / d) and ceil(a / d), d > 0.
  friend Natural DivideFloor(const Natural& a, std::uint64_t d);
  friend Natural DivideCeil(const Natural& a, std::uint64_t d);
  // floor(a / b) and ceil(a / b), b > 0.
  friend Natural DivideFloor(const Natural& a, const Natural& b);
  friend Natural DivideCeil(const Natural& a, const Natural& b);

 private:
  void Trim();
  // The quotient floor(a / b) and whether the remainder is nonzero.
  static Natural DivideExact(const Natural& a, const Natural& b, bool* inexact);
  static Natural DivideSmall(const Natural& a, std::uint64_t d, bool* inexact);

  std::vector<std::uint64_t> limbs_;
};
int Compare(const Natural& a, const Natural& b);
Natural ShiftLeft(const Natural& a, int n);
Natural ShiftRightFloor(const Natural& a, int n);
Natural ShiftRightCeil(const Natural& a, int n);
Natural DivideFloor(const Natural& a, std::uint64_t d);
Natural DivideCeil(const Natural& a, std::uint64_t d);
Natural DivideFloor(const Natural& a, const Natural& b);
Natural DivideCeil(const Natural& a, const Natural& b);

// floor(ln 2 * 2^kLn2Bits), little-endian limbs: the slow paths' ln 2 up to that precision (a test
// proves it against MPFR); beyond it they sum its series.
inline constexpr int kLn2Bits = 1088;
extern const std::uint64_t kLn2Limbs[17];

// A real number of known sign whose magnitude lies in [lo, hi] * 2^exponent, 0 < lo <= hi.
struct Interval {
  bool negative = false;
  Natural lo, hi;
  int exponent = 0;
};

// log2(x) for a positive finite x that is not a power of two (log2 x is then irrational).
Interval Log2Interval(Extended x, int precision);
// 2^x - 1 for 0 < x <= 0.5 (irrational for every such Extended).
Interval Exp2m1Interval(Extended x, int precision);

// The Extended both ends of v round to (nearest, ties to even, subnormals and overflow as
// RoundPack), or nothing when they round to different values.
std::optional<Extended> RoundIfDecided(const Interval& v);

}  // namespace mp
}  // namespace torvek::arith::soft
