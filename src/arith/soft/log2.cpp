// PreparedLog2's rigorous 128-bit log2(x), and the exact slow path of FYL2X.
#include "arith/soft/log2.hpp"

#include <bit>

namespace torvek::arith::soft {

// log2 x to 128 bits. A power of two, x = 2^k, has the exact logarithm k (a 15-bit integer at
// most). Any other x has an irrational logarithm, bounded by Log2Interval; its significand is the
// interval's midpoint rounded to nearest at 128 bits, taken once the interval is narrow enough:
//   |significand - exact| <= 1/2 (the rounding) + width / 2 <= 1/2 + 2^-9 < 1 unit,
// with the width at most 2^-8 units of the 128-bit last place. The loop raises the precision
// until the width is that small and both ends have the same bit length (an end on each side of a
// power of two could not share one exponent); since log2 x is irrational, it ends.
PreparedLog2::PreparedLog2(Extended x) : x_(x) {
  assert(!SignOf(x) && BiasedExponentOf(x) <= kMaxBiasedExponent && x.significand != 0);
  assert(BiasedExponentOf(x) == 0 || (x.significand & kIntegerBit) != 0);
  const Normalized n = Normalize(x);
  negative_ = n.exponent < 0;
  if (n.significand == kIntegerBit) {
    exact_ = true;
    if (n.exponent == 0) return;  // log2 1 = 0
    const std::uint64_t k = static_cast<std::uint64_t>(n.exponent < 0 ? -n.exponent : n.exponent);
    const int shift = std::countl_zero(k);
    hi_ = k << shift;
    exponent_ = 63 - shift;
    return;
  }
  for (int precision = 160;; precision += 64) {
    const mp::Interval l = mp::Log2Interval(x, precision);
    negative_ = l.negative;
    const int length = l.hi.BitLength();
    if (l.lo.BitLength() != length || length < 140) continue;
    // width <= 2^(length - 128 - 8)
    const mp::Natural width = l.hi - l.lo;
    if (width.BitLength() > length - 136) continue;
    // (lo + hi) / 2 rounded to 128 bits: (lo + hi + 2^(length - 128)) >> (length - 127).
    const mp::Natural sum = l.lo + l.hi + mp::Natural::PowerOfTwo(length - 128);
    mp::Natural rounded = mp::ShiftRightFloor(sum, length - 127);
    exponent_ = l.exponent + length - 1;
    if (rounded.BitLength() > 128) {  // rounded up to 2^128
      rounded = mp::ShiftRightFloor(rounded, 1);
      ++exponent_;
    }
    const U128 s = rounded.Bits128(0);
    hi_ = s.hi;
    lo_ = s.lo;
    return;
  }
}

namespace detail {

// The Ziv loop: y * log2 x bounded from an interval of log2 x (the product with the exact Y is
// exact), at 192 bits, then twice as many each round, until both ends round alike.
Extended Fyl2xSlow(Extended y, const PreparedLog2& x) {
  assert(BiasedExponentOf(y) <= kMaxBiasedExponent && y.significand != 0 && !x.exact());
  const Normalized ny = Normalize(y);
  const mp::Natural big_y{U128{0, ny.significand}};
  for (int precision = 192;; precision *= 2) {
    const mp::Interval l = mp::Log2Interval(x.x(), precision);
    const mp::Interval product{SignOf(y) != l.negative, big_y * l.lo, big_y * l.hi, l.exponent + ny.exponent - 63};
    if (const std::optional<Extended> r = mp::RoundIfDecided(product)) return *r;
  }
}

}  // namespace detail
}  // namespace torvek::arith::soft
