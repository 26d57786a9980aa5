// What the tests of FYL2X and F2XM1 share beside their MPFR references, on every target (MPFR
// or not): the distance of two results in units in the last place, the x87 instructions (where
// there is an x87), and the random arguments the tests and the sweep draw. The x87 functions are
// the one place the tests use the x87 backend's instructions.
#pragma once

#include <bit>
#include <cstdint>
#include <random>

#include "arith/soft/soft_extended.hpp"
#include "arith/u128.hpp"

#if TORVEK_HAVE_X87
#include "arith/x87/x87_extended.hpp"
#define TORVEK_TEST_HAVE_X87 1
#else
#define TORVEK_TEST_HAVE_X87 0
#endif

namespace torvek::arith::soft::reference {

// The distance of a and b in units in the last place: the number of Extended values from one to
// the other (finite values of one sign, or zeros).
inline std::uint64_t UlpDistance(Extended a, Extended b) {
  const auto index = [](Extended v) {
    const std::uint64_t biased = static_cast<std::uint64_t>(BiasedExponentOf(v));
    // Consecutive values of one sign have consecutive indices; the exponent field counts 2^63.
    return biased == 0
               ? arith::Widen(v.significand)
               : arith::Add(arith::ShiftLeft(arith::Widen(biased), 63), arith::Widen(v.significand - kIntegerBit));
  };
  if (SignOf(a) != SignOf(b)) return (a.significand == 0 && b.significand == 0) ? 0 : UINT64_MAX;
  const U128 ia = index(a), ib = index(b);
  const U128 d = arith::Less(ia, ib) ? arith::Sub(ib, ia) : arith::Sub(ia, ib);
  return d.hi != 0 ? UINT64_MAX : d.lo;
}

// --- The x87 instructions ----------------------------------------------------------------------

#if TORVEK_TEST_HAVE_X87
// FYL2X and F2XM1 under the run's control word.
inline Extended X87Fyl2x(Extended y, Extended x) {
  const x87::RunSettingsScope settings;
  return x87::ToBits(x87::HardwareFyl2x(x87::FromBits(y), x87::FromBits(x)));
}
inline Extended X87F2xm1(Extended x) {
  const x87::RunSettingsScope settings;
  return x87::ToBits(x87::HardwareF2xm1(x87::FromBits(x)));
}
#endif

// --- Random arguments ----------------------------------------------------------------------------

// A random finite Extended of the given sign with a biased exponent in [lo, hi] (0 gives a
// subnormal) and a random significand.
inline Extended RandomExtended(std::mt19937_64& rng, bool negative, int lo, int hi) {
  const int biased = std::uniform_int_distribution<int>(lo, hi)(rng);
  std::uint64_t significand = rng();
  if (biased == 0) {
    significand >>= std::uniform_int_distribution<int>(1, 63)(rng);  // every subnormal exponent
    if (significand == 0) significand = 1;
  } else {
    significand |= kIntegerBit;
  }
  return Make(negative, biased, significand);
}

// A single widened to Extended: sign, exponent field and fraction as given.
inline Extended WidenSingle(std::uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint64_t fraction = bits & 0x7FFFFF;
  if (field == 0) {  // subnormal single: fraction * 2^-149, normal in Extended
    if (fraction == 0) return Zero(negative);
    const int length = 64 - std::countl_zero(fraction);
    return Make(negative, kBias - 149 + length - 1, fraction << (64 - length));
  }
  return Make(negative, field - 127 + kBias, (fraction << 40) | kIntegerBit);
}

// Arguments of FYL2X the program makes and the tests draw, by kind.
struct Fyl2xArguments {
  Extended y, x;
};
inline Fyl2xArguments RandomFyl2xArguments(std::mt19937_64& rng) {
  const auto single = [&rng](bool positive) {
    std::uint32_t bits;
    do bits = static_cast<std::uint32_t>(rng());
    while (((bits >> 23) & 0xFF) == 0xFF || (bits << 1) == 0);
    return WidenSingle(positive ? bits & 0x7FFFFFFFu : bits);
  };
  const bool ny = (rng() & 1) != 0;
  switch (rng() % 8) {
    case 0:  // the program's own: x = |A| and y = n, both singles
    case 1: return {single(false), single(true)};
    case 2: {  // x near 1 from both sides: 1 +- k 2^-63 or 1 - k 2^-64
      const std::uint64_t k = rng() >> std::uniform_int_distribution<int>(1, 63)(rng);
      const Extended x = (rng() & 1) ? Make(false, kBias, kIntegerBit + (k >> 1) + 1)
                                     : Make(false, kBias - 1, ~std::uint64_t{0} - (k >> 1));
      return {RandomExtended(rng, ny, 1, kMaxBiasedExponent), x};
    }
    case 3:  // y of every magnitude, subnormals included, x anywhere
      return {RandomExtended(rng, ny, 0, kMaxBiasedExponent), RandomExtended(rng, false, 0, kMaxBiasedExponent)};
    case 4:  // results near the top of the range: |y| near 2^16370, |log2 x| up to 2^14
      return {RandomExtended(rng, ny, kBias + 16366, kMaxBiasedExponent),
              RandomExtended(rng, false, 0, kMaxBiasedExponent)};
    case 5:  // results near and below the normal range's bottom
      return {RandomExtended(rng, ny, 0, 80), RandomExtended(rng, false, kBias - 64, kBias + 64)};
    case 6:  // moderate values, as the power meets them
      return {RandomExtended(rng, ny, kBias - 70, kBias + 70), RandomExtended(rng, false, kBias - 200, kBias + 200)};
    default:  // powers of two, the exact cases
      return {RandomExtended(rng, ny, 0, kMaxBiasedExponent),
              Make(false, std::uniform_int_distribution<int>(1, kMaxBiasedExponent)(rng), kIntegerBit)};
  }
}

// A random argument of F2XM1 in [0, 0.5], every exponent down to the subnormals.
inline Extended RandomF2xm1Argument(std::mt19937_64& rng) {
  switch (rng() % 6) {
    case 0:  // any exponent, subnormals included
      return RandomExtended(rng, false, 0, kBias - 2);
    case 1:  // near 0.5
      return Make(false, kBias - 2, ~std::uint64_t{0} - (rng() >> std::uniform_int_distribution<int>(1, 63)(rng)));
    case 2:  // subnormals
      return RandomExtended(rng, false, 0, 0);
    case 3:  // small x, where the result is x ln 2 and a little more
      return RandomExtended(rng, false, kBias - 130, kBias - 9);
    default:  // the table's range, [2^-8, 0.5)
      return RandomExtended(rng, false, kBias - 8, kBias - 2);
  }
}

}  // namespace torvek::arith::soft::reference
