// References for FYL2X and F2XM1: correctly rounded MPFR results; with them (from
// soft_transcendental_arguments.hpp) the x87 instructions and the random arguments the tests and
// the sweep draw; and how far 2^x - 1 lies from a rounding boundary.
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
#include "model/gmp_words.hpp"
#include "soft_transcendental_arguments.hpp"

namespace torvek::arith::soft::reference {

// MPFR's exponents: a value is 0.1xxx * 2^e. The Extended range in that form: the smallest
// subnormal 2^-16445 = 0.1 * 2^-16444, the largest finite value below 2^16384.
inline constexpr mpfr_exp_t kMpfrEmin = -16444;
inline constexpr mpfr_exp_t kMpfrEmax = 16384;

// v := x exactly; v's precision is at least 64.
inline void SetExtended(mpfr_t v, Extended x) {
  const int biased = BiasedExponentOf(x);
  const long exponent = (biased == 0 ? 1 : biased) - kBias - 63;
  mpz_t z;
  mpz_init(z);
  model::SetWord(z, x.significand);
  mpfr_set_z_2exp(v, z, exponent, MPFR_RNDN);
  mpz_clear(z);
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
  std::uint64_t significand = model::LowWord(z);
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

// The power's 2^y by its steps (TwoToThe), each rounded as its x87 instruction rounds: i := y to
// the nearest integer (ties to even), f := y - i (exact), r := 1 + ReferenceF2xm1(|f|) rounded to
// 64 bits, for f < 0 r := 1 / r rounded, and r 2^i rounded once into the Extended range (FSCALE:
// a subnormal at its own precision, infinity beyond the largest finite value, with `overflow`
// set; an i beyond 2^16 in magnitude scales as 2^16 does). y finite.
inline Extended ReferenceTwoToThe(Extended y, bool* overflow) {
  mpfr_t my, i, f, r;
  mpfr_inits2(64, my, i, f, r, static_cast<mpfr_ptr>(nullptr));
  SetExtended(my, y);
  mpfr_rint(i, my, MPFR_RNDN);    // ties to even
  mpfr_sub(f, my, i, MPFR_RNDN);  // exact: f's bits are y's
  const bool negative = mpfr_sgn(f) < 0;
  mpfr_abs(f, f, MPFR_RNDN);
  mpfr_t e;
  mpfr_init2(e, 64);
  const Extended m = ReferenceF2xm1(RoundToExtended(f));
  SetExtended(e, m);
  mpfr_add_ui(r, e, 1, MPFR_RNDN);
  if (negative) mpfr_ui_div(r, 1, r, MPFR_RNDN);
  long scale = 0;
  if (mpfr_cmp_si(i, 65536) > 0) {
    scale = 65536;
  } else if (mpfr_cmp_si(i, -65536) < 0) {
    scale = -65536;
  } else {
    scale = mpfr_get_si(i, MPFR_RNDN);
  }
  mpfr_mul_2si(r, r, scale, MPFR_RNDN);  // exact: MPFR's own exponent range is far wider
  const Extended result = RoundToExtended(r);
  *overflow = BiasedExponentOf(result) == kExponentMask;
  mpfr_clears(my, i, f, r, e, static_cast<mpfr_ptr>(nullptr));
  return result;
}

// i + f for an integer i and a fraction f of magnitude below 1/2 (0 <= |f| <= 1/2), both exact
// in Extended (f's bits at or above i's last place), as the power's y meets them.
inline Extended Sum(long i, Extended f) {
  mpfr_t v;
  mpfr_init2(v, 200);
  SetExtended(v, f);
  mpfr_add_si(v, v, i, MPFR_RNDN);
  const Extended y = RoundToExtended(v);
  mpfr_clear(v);
  return y;
}

// An exponent y of 2^y (TwoToThe) of one of the shapes the power meets, or of any other.
inline Extended RandomPowerExponent(std::mt19937_64& rng) {
  const bool negative = (rng() & 1) != 0;
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (rng() % 10) {
    case 0:
    case 1:
    case 2:  // y = n log2 |A|: any magnitude up to the range rule's
      return RandomExtended(rng, negative, kBias - 40, kBias + 14);
    case 3: {  // an integer and a small fraction: results next to 2^i, |f| down to 2^-130
      const long i = pick(-16500, 16500);
      return Sum(i, RandomExtended(rng, (rng() & 1) != 0, kBias - 130, kBias - 2));
    }
    case 4: {  // the ends of the scaling: results near the top and the bottom of the normal range
      const long i = (rng() & 1) ? pick(16380, 16385) : pick(-16384, -16378);
      return Sum(i, RandomExtended(rng, (rng() & 1) != 0, kBias - 12, kBias - 2));
    }
    case 5: {  // the table's nodes and the reduction's ties: k/1024 and their neighbours, plus i
      const long i = pick(-40, 40);
      const int twice = pick(1, 512);
      const Extended node = Make(false, kBias - 11 + std::bit_width(static_cast<unsigned>(twice)) - 1,
                                 std::uint64_t{static_cast<unsigned>(twice)}
                                     << (64 - std::bit_width(static_cast<unsigned>(twice))));
      const Extended f = (rng() % 3 == 0)
                             ? node
                             : Make(false, BiasedExponentOf(node), node.significand + (rng() & 1 ? 1 : -1));
      return Sum(i, (rng() & 1) ? Make(!SignOf(f), BiasedExponentOf(f), f.significand) : f);
    }
    case 6:  // halves: the split's ties
      return Sum(pick(-100, 100), Make((rng() & 1) != 0, kBias - 1, kIntegerBit));
    case 7:  // the range rule's edge and beyond
      return RandomExtended(rng, negative, kBias + 13, kBias + 70);
    case 8:  // tiny, subnormal
      return RandomExtended(rng, negative, 0, kBias - 60);
    default:  // anything finite
      return RandomExtended(rng, negative, 0, kMaxBiasedExponent);
  }
}

// The distance of 2^x - 1 from the nearest midpoint between two Extended values, in units in the
// last place (0 to 1/2), from MPFR at 400 bits.
inline double F2xm1MidpointDistance(Extended x) {
  mpfr_t mx, v;
  mpfr_inits2(400, mx, v, static_cast<mpfr_ptr>(nullptr));
  SetExtended(mx, x);
  mpfr_exp2m1(v, mx, MPFR_RNDN);
  // v = 0.1xxx 2^e: in units of 2^(e - 64), the last place of a 64-bit significand.
  const mpfr_exp_t e = mpfr_get_exp(v);
  mpfr_mul_2si(v, v, 64 - e, MPFR_RNDN);
  mpfr_frac(v, v, MPFR_RNDN);
  mpfr_sub_d(v, v, 0.5, MPFR_RNDN);
  const double d = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clears(mx, v, static_cast<mpfr_ptr>(nullptr));
  return d < 0 ? -d : d;
}

}  // namespace torvek::arith::soft::reference
