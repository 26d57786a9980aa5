// The exact binary64 operations the software Extended's binary64 fast paths are made of
// (binary64.hpp): the environment probe, exact sums and products, the exact conversions between
// an Extended significand and doubles, and the rounding test that turns hi + lo into an Extended.
//
// Include this header only in a file that computes in binary64, and before any code of its own:
// it turns the contraction of a * b + c into a fused multiply-add off for the rest of the file
// (GCC contracts across statements even in ISO C++ mode, on aarch64; clang within one), since
// the splits and sums below are exact only when every operation rounds on its own.
//
// Notation: RN is rounding to the nearest double, ties to even; u = 2^-53, so that
// |RN(z) - z| <= u|z| for every z in the normal range. Every value met here lies between 2^-1000
// and 2^70 in magnitude (or is zero), so no operation underflows or overflows.
#pragma once

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cassert>
#include <cmath>
#include <cstdint>

#include "arith/extended_bits.hpp"
#include "arith/soft/binary64.hpp"

namespace torvek::arith::soft::detail {

// --- The environment ------------------------------------------------------------------------------

// Read at run time, so that no compiler folds the probe below.
inline volatile double kProbeOne = 1.0;
inline volatile double kProbeThreeQuarters = 0x1.8p-53;  // 3/4 of the unit in the last place of 1

// Whether binary64 operations round to nearest now. 1 + 3/4 ulp rounds up to 1 + 2^-52 to nearest
// and upward, down to 1 downward and toward zero; -1 - 3/4 ulp rounds away from zero to nearest
// and downward only. So both results are the ones away from zero exactly when the mode is to
// nearest (ties to even is the only nearest mode of C++'s <cfenv>).
[[gnu::always_inline]] inline bool RoundsToNearest() {
  const double one = kProbeOne, part = kProbeThreeQuarters;
  const double up = one + part, down = -one - part;
  return up == 1 + 0x1p-52 && down == -1 - 0x1p-52;
}

// --- Exact sums and products --------------------------------------------------------------------

struct DoubleDouble {
  double hi, lo;
};

// a + b = s + t exactly, s = RN(a + b), for |a| >= |b| or a = 0 (Dekker's Fast2Sum).
[[gnu::always_inline]] inline DoubleDouble Fast2Sum(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  const double t = b - z;
  return {s, t};
}

// a + b = s + t exactly, s = RN(a + b), for any a, b (Knuth's TwoSum).
[[gnu::always_inline]] inline DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double aa = s - bb;
  const double t = (a - aa) + (b - bb);
  return {s, t};
}

// a * b + c: one fused operation (one rounding) where kFma, else two roundings. Every bound below
// is proved for the two roundings, which bound the one as well.
template <bool kFma>
[[gnu::always_inline]] inline double MulAdd(double a, double b, double c) {
  if constexpr (kFma) {
    return std::fma(a, b, c);
  } else {
    const double p = a * b;
    return p + c;
  }
}

// a = hi + lo exactly, hi on 26 bits and lo on 26 (Veltkamp's splitting with the constant
// 2^27 + 1; Dekker 1971). |a| below 2^996, so that the product with the constant cannot overflow.
[[gnu::always_inline]] inline DoubleDouble Split(double a) {
  const double c = 0x1.0000002p27 * a;
  const double d = c - a;
  const double hi = c - d;
  const double lo = a - hi;
  return {hi, lo};
}

// a * b = p + e exactly, p = RN(a b): with a fused multiply-add, its remainder (the exact
// remainder is a double, so its one rounding changes nothing); else Dekker's product of the
// split halves, whose four partial products are exact (26 x 26 bits) and whose sums Dekker
// proves exact. Needs no underflow of e: |a b| above 2^-969 (or a b = 0).
template <bool kFma>
[[gnu::always_inline]] inline DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  if constexpr (kFma) {
    return {p, std::fma(a, b, -p)};
  } else {
    const DoubleDouble x = Split(a), y = Split(b);
    const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
    return {p, e};
  }
}

// --- Between Extended significands and doubles ----------------------------------------------------

// 2^e as a double, for -1022 <= e <= 1023: its bits.
[[gnu::always_inline]] inline double PowerOfTwo(int e) {
  assert(e >= -1022 && e <= 1023);
  return BitCast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// The value significand * 2^(e - 63), bit 63 of the significand set, -959 <= e <= 1023, as
// hi + lo exactly: hi its top 53 bits, lo the 11 below (hi's bits built directly; lo an integer
// below 2^11 converted exactly and scaled by a power of two).
[[gnu::always_inline]] inline DoubleDouble SplitSignificand(std::uint64_t significand, int e) {
  assert((significand >> 63) != 0 && e >= -959 && e <= 1023);
  const std::uint64_t fraction = (significand >> 11) & ((std::uint64_t{1} << 52) - 1);
  const double hi = BitCast<double>((static_cast<std::uint64_t>(e + 1023) << 52) | fraction);
  const double lo = static_cast<double>(significand & 0x7FF) * PowerOfTwo(e - 63);
  return {hi, lo};
}

// --- The rounding test ----------------------------------------------------------------------------

// A positive Extended value as RoundPack's parts: significand * 2^(exponent - 63), bit 63 set.
struct RoundedSignificand {
  std::uint64_t significand;
  int exponent;
};

// RoundAtExponent(hi, lo, e, scale, window): hi + lo approximates a positive real v, and the caller
// proves |v - (hi + lo)| <= window 2^(e - 63): window units of the last place of the Extended
// values of the binade [2^e, 2^(e + 1)), window below 1/4; scale is 2^(63 - e). hi is a positive normal double in that
// binade (else the test declines: the caller's e was a prediction), -950 <= e <= 960, and
// |lo| <= 2^-10 hi. In those units hi is the integer H = hi 2^(63 - e), 2^63 <= H < 2^64 (53 bits
// and eleven zeros), and lo is L = lo 2^(63 - e), below 2^54 in magnitude; both scalings are exact.
//
// Lf = RN(RN(L + 1.5 2^52) - 1.5 2^52) is the integer nearest L (the doubles of [2^52, 2^53) are the
// integers, and |L| < 2^51 keeps the sum there; the subtraction is exact), and Lr = L - Lf, exact,
// |Lr| <= 1/2. The Extended values nearest H + L are the integers around H + Lf, and the midpoints
// between them are H + Lf +- 1/2. When |Lr| < 1/2 - window, H + L and v lie strictly between the
// same two midpoints (v is within `window` of H + L), so both round to H + Lf: that is RN(v)'s
// significand, provided it lies in [2^63, 2^64), where the unit is 1 (else the test declines: v
// lies next to a power of two and the grid of the next binade would apply). Lf comes as an integer
// from the sum's bits: RN(L + 1.5 2^52) - 1.5 2^52 is the difference of their encodings, which
// share the exponent. Returns false when undecided.
[[gnu::always_inline]] inline bool RoundAtExponent(double hi, double lo, int e, double scale, double window,
                                                   RoundedSignificand* out) {
  assert(hi > 0 && e >= -950 && e <= 960 && std::fabs(lo) <= 0x1p-10 * hi && window < 0.25);
  assert(scale == PowerOfTwo(63 - e));
  const std::uint64_t bits = BitCast<std::uint64_t>(hi);
  if (static_cast<int>(bits >> 52) - 1023 != e) return false;
  const std::uint64_t H = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) << 11;
  constexpr double kRoundToWhole = 0x1.8p52;
  const double L = lo * scale;
  const double shifted = L + kRoundToWhole;
  const double Lf = shifted - kRoundToWhole;
  const double Lr = L - Lf;
  if (!(std::fabs(Lr) < 0.5 - window)) return false;
  const std::int64_t whole =
      static_cast<std::int64_t>(BitCast<std::uint64_t>(shifted) - BitCast<std::uint64_t>(kRoundToWhole));
  // H + whole in [2^63, 2^64): H < 2^64 - 2^10 and |whole| < 2^51, so the sum wraps at most once,
  // and it wrapped (or fell below 2^63) exactly when the result is outside that range.
  const std::uint64_t s = H + static_cast<std::uint64_t>(whole);
  const bool in_range = whole >= 0 ? s >= H : (s < H && (s >> 63) != 0);
  if (!in_range) return false;
  *out = {s, e};
  return true;
}

// The same in the binade of hi itself.
[[gnu::always_inline]] inline bool RoundDecided(double hi, double lo, double window, RoundedSignificand* out) {
  const int e = static_cast<int>(BitCast<std::uint64_t>(hi) >> 52) - 1023;
  return RoundAtExponent(hi, lo, e, PowerOfTwo(63 - e), window, out);
}

}  // namespace torvek::arith::soft::detail
