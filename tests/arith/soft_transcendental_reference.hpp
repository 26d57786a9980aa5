// References for FYL2X and F2XM1: correctly rounded MPFR results, the x87 instructions, and the
// random arguments the tests and the sweep draw.
//
// ReferenceFyl2x and ReferenceF2xm1 give the exactly rounded Extended results: MPFR bounds the
// exact value from below and above (mpfr_log2 rounded down and up, times y exactly), rounds both
// bounds to 64 bits with the Extended exponent range and subnormals (mpfr_check_range and
// mpfr_subnormalize), and raises the precision until they agree; 2^x - 1 is mpfr_exp2m1,
// correctly rounded by MPFR itself. The x87 functions are the one place the tests use the x87
// backend's instructions.
#pragma once

#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

#include "arith/soft/soft_extended.hpp"

#if defined(__x86_64__)
#include "arith/x87/x87_extended.hpp"
#define TORVEK_TEST_HAVE_X87 1
#else
#define TORVEK_TEST_HAVE_X87 0
#endif

namespace torvek::arith::soft::reference {

static_assert(sizeof(unsigned long) == 8, "the MPFR conversions pass 64-bit significands as unsigned long");

// MPFR's exponents: a value is 0.1xxx * 2^e. The Extended range in that form: the smallest
// subnormal 2^-16445 = 0.1 * 2^-16444, the largest finite value below 2^16384.
inline constexpr mpfr_exp_t kMpfrEmin = -16444;
inline constexpr mpfr_exp_t kMpfrEmax = 16384;

// v := x exactly; v's precision is at least 64.
inline void SetExtended(mpfr_t v, Extended x) {
  const int biased = BiasedExponentOf(x);
  const long exponent = (biased == 0 ? 1 : biased) - kBias - 63;
  mpfr_set_ui_2exp(v, x.significand, exponent, MPFR_RNDN);
  if (SignOf(x)) mpfr_neg(v, v, MPFR_RNDN);
}

// v, already a value of at most 64 bits inside the Extended range (subnormals at their own
// precision), as Extended.
inline Extended GetExtended(const mpfr_t v) {
  const bool negative = mpfr_signbit(v) != 0;
  if (mpfr_zero_p(v)) return Zero(negative);
  if (mpfr_inf_p(v)) return Infinity(negative);
  mpz_t z;
  mpz_init(z);
  mpfr_exp_t e = mpfr_get_z_2exp(z, v);  // |v| = z * 2^e
  mpz_abs(z, z);
  // Normalize to z * 2^e with 2^63 <= z < 2^64, then place it.
  const long length = static_cast<long>(mpz_sizeinbase(z, 2));
  mpz_mul_2exp(z, z, static_cast<unsigned long>(64 - length));
  e -= 64 - length;
  std::uint64_t significand = mpz_get_ui(z);
  mpz_clear(z);
  long biased = e + 63 + kBias;
  if (biased < 1) {  // subnormal: significand * 2^-16445
    significand >>= (1 - biased);
    biased = 0;
  }
  return Make(negative, static_cast<int>(biased), significand);
}

// v (any precision and exponent) rounded to nearest Extended, once. `ternary` is the sign of
// (v - exact) when v itself was rounded from the exact value, 0 when v is exact.
inline Extended RoundToExtended(const mpfr_t v, int ternary = 0) {
  mpfr_t r;
  mpfr_init2(r, 64);
  int t = mpfr_set(r, v, MPFR_RNDN);
  if (t == 0) t = ternary;
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(kMpfrEmin);
  mpfr_set_emax(kMpfrEmax);
  t = mpfr_check_range(r, t, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  const Extended result = GetExtended(r);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpfr_clear(r);
  return result;
}

inline bool IsPowerOfTwo(Extended x) {
  return x.significand != 0 && (x.significand & (x.significand - 1)) == 0 &&
         (BiasedExponentOf(x) == 0 || x.significand == kIntegerBit);
}

// y * log2(x) correctly rounded; x positive finite, y finite.
inline Extended ReferenceFyl2x(Extended y, Extended x) {
  const bool below_one = BiasedExponentOf(x) < kBias;
  if (y.significand == 0 || (x.significand == kIntegerBit && BiasedExponentOf(x) == kBias)) {
    return Zero(SignOf(y) != below_one);  // a zero factor: sign(y) xor (x < 1), log2 1 = +0
  }
  mpfr_t mx, my, lo, hi;
  mpfr_inits2(64, mx, my, static_cast<mpfr_ptr>(nullptr));
  SetExtended(mx, x);
  SetExtended(my, y);
  Extended result;
  if (IsPowerOfTwo(x)) {  // log2 x is an integer: the product is exact at 64 + 15 bits
    mpfr_init2(lo, 128);
    mpfr_log2(lo, mx, MPFR_RNDN);
    mpfr_mul(lo, lo, my, MPFR_RNDN);
    result = RoundToExtended(lo);
    mpfr_clear(lo);
  } else {
    for (mpfr_prec_t precision = 256;; precision *= 2) {
      mpfr_inits2(precision, lo, hi, static_cast<mpfr_ptr>(nullptr));
      mpfr_log2(lo, mx, MPFR_RNDD);
      mpfr_log2(hi, mx, MPFR_RNDU);
      // The products with y at precision + 64 bits are exact.
      mpfr_t plo, phi;
      mpfr_inits2(precision + 64, plo, phi, static_cast<mpfr_ptr>(nullptr));
      mpfr_mul(plo, lo, my, MPFR_RNDN);
      mpfr_mul(phi, hi, my, MPFR_RNDN);
      const Extended a = RoundToExtended(plo, SignOf(y) ? 1 : -1);
      const Extended b = RoundToExtended(phi, SignOf(y) ? -1 : 1);
      mpfr_clears(lo, hi, plo, phi, static_cast<mpfr_ptr>(nullptr));
      if (a == b) {
        result = a;
        break;
      }
    }
  }
  mpfr_clears(mx, my, static_cast<mpfr_ptr>(nullptr));
  return result;
}

// 2^x - 1 correctly rounded; 0 <= x <= 0.5.
inline Extended ReferenceF2xm1(Extended x) {
  if (x.significand == 0) return x;
  mpfr_t mx, r;
  mpfr_init2(mx, 64);
  mpfr_init2(r, 64);
  SetExtended(mx, x);
  // Rounded once to 64 bits with the ternary; then the exponent range and subnormals.
  const int t = mpfr_exp2m1(r, mx, MPFR_RNDN);
  const Extended result = RoundToExtended(r, t);
  mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
  return result;
}

// The distance of a and b in units in the last place: the number of Extended values from one to
// the other (finite values of one sign, or zeros).
inline std::uint64_t UlpDistance(Extended a, Extended b) {
  const auto index = [](Extended v) {
    const std::uint64_t biased = static_cast<std::uint64_t>(BiasedExponentOf(v));
    // Consecutive values of one sign have consecutive indices; the exponent field counts 2^63.
    return biased == 0 ? static_cast<unsigned __int128>(v.significand)
                       : (static_cast<unsigned __int128>(biased) << 63) + (v.significand - kIntegerBit);
  };
  if (SignOf(a) != SignOf(b)) return (a.significand == 0 && b.significand == 0) ? 0 : UINT64_MAX;
  const unsigned __int128 ia = index(a), ib = index(b);
  const unsigned __int128 d = ia > ib ? ia - ib : ib - ia;
  return d > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(d);
}

// --- The x87 instructions ----------------------------------------------------------------------

#if TORVEK_TEST_HAVE_X87
// FYL2X and F2XM1 under the run's control word.
inline Extended X87Fyl2x(Extended y, Extended x) {
  const x87::RunSettingsScope settings;
  return x87::ToBits(x87::Fyl2x(x87::FromBits(y), x87::FromBits(x)));
}
inline Extended X87F2xm1(Extended x) {
  const x87::RunSettingsScope settings;
  return x87::ToBits(x87::F2xm1(x87::FromBits(x)));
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
    do bits = static_cast<std::uint32_t>(rng()); while (((bits >> 23) & 0xFF) == 0xFF || (bits << 1) == 0);
    return WidenSingle(positive ? bits & 0x7FFFFFFFu : bits);
  };
  const bool ny = (rng() & 1) != 0;
  switch (rng() % 8) {
    case 0:  // the program's own: x = |A| and y = n, both singles
    case 1:
      return {single(false), single(true)};
    case 2: {  // x near 1 from both sides: 1 +- k 2^-63 or 1 - k 2^-64
      const std::uint64_t k = rng() >> std::uniform_int_distribution<int>(1, 63)(rng);
      const Extended x = (rng() & 1) ? Make(false, kBias, kIntegerBit + (k >> 1) + 1)
                                     : Make(false, kBias - 1, ~std::uint64_t{0} - (k >> 1));
      return {RandomExtended(rng, ny, 1, kMaxBiasedExponent), x};
    }
    case 3:  // y of every magnitude, subnormals included, x anywhere
      return {RandomExtended(rng, ny, 0, kMaxBiasedExponent), RandomExtended(rng, false, 0, kMaxBiasedExponent)};
    case 4:  // results near the top of the range: |y| near 2^16370, |log2 x| up to 2^14
      return {RandomExtended(rng, ny, kBias + 16366, kMaxBiasedExponent), RandomExtended(rng, false, 0, kMaxBiasedExponent)};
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
