// The powers of ten of the decimal scaling, as Extended bits shared by both backends.
//
// kTenPowerFactors[s][place][digit] is 10^(digit * 8^place) for s = 0 and 10^-(digit * 8^place)
// for s = 1, rounded to the nearest value with a 64-bit significand (ties to even); digit 0 holds
// 1. A decimal scale e, |e| < 512, is applied as one factor per nonzero octal digit of |e|.
//
// Derivation: the exact rational 10^k (or 1/10^k, never the reciprocal of a rounded 10^k) is
// written as M * 2^q with 2^63 <= M < 2^64, M rounded to nearest. 10^k = 5^k * 2^k and 5^27 <
// 2^64, so the entries up to 10^24 are exact; every other entry is rounded. A test proves every
// entry against exact GMP arithmetic.
#pragma once

#include "arith/extended_bits.hpp"

namespace torvek::arith {

extern const ExtendedBits kTenPowerFactors[2][3][8];

// The decimal scales the conversion applies: the typed scale is held within these limits, which
// keep every product of the scaling far inside the Extended range (10^-329 < |x| < 10^332 for
// 10^17 <= N < 10^18) and below 512 in magnitude (three octal digits).
inline constexpr int kMinDecimalScale = -346;
inline constexpr int kMaxDecimalScale = 314;

// The factors that make 10^scale, lowest octal digit of |scale| first, as the scaling applies
// them: f(kTenPowerFactors entry) for each nonzero digit. Precondition: kMinDecimalScale <= scale
// <= kMaxDecimalScale, so |scale| has at most three octal digits.
template <typename F>
void ForEachTenPowerFactor(int scale, F f) {
  const int sign = scale < 0 ? 1 : 0;
  unsigned magnitude = static_cast<unsigned>(scale < 0 ? -scale : scale);
  for (int place = 0; place < 3; ++place, magnitude >>= 3) {
    const unsigned digit = magnitude & 7u;
    if (digit != 0) f(kTenPowerFactors[sign][place][digit]);
  }
}

// What the decimal conversion gives, in both backends: the single, or that it overflows.
struct DecimalConversion {
  float value = 0.0f;
  bool overflow = false;  // the magnitude does not fit a single (value is then +0)
};

}  // namespace torvek::arith
