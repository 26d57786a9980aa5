// The exact binary64 operations the software Extended's binary64 fast paths are made of
// (binary64.hpp): exact sums and products, the exact conversions between an Extended significand
// and doubles, and the rounding test that turns hi + lo into an Extended.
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

// RoundAtExponent(hi, lo, e, magic, window): hi + lo approximates a positive real v, and the caller
// proves |v - (hi + lo)| <= window 2^(e - 63): window units of the last place of the Extended
// values of the binade [2^e, 2^(e + 1)), window below 1/4; magic = 1.5 2^(e - 11). hi is a
// positive normal double in that binade (else the test declines: the caller's e was a
// prediction), -950 <= e <= 960, and |lo| <= 2^-13 hi < 2^(e - 12). In those units hi is the
// integer H = hi 2^(63 - e), 2^63 <= H < 2^64 (53 bits and eleven zeros, from hi's bits).
//
// The doubles of [2^(e - 11), 2^(e - 10)) are the multiples of 2^(e - 63), and magic + lo stays in
// that binade, so Y = RN(magic + lo) = magic + Lf with Lf the multiple of 2^(e - 63) nearest lo;
// Lf = Y - magic (exact, Sterbenz) and Lr = lo - Lf (exact: lo's bits below that place),
// |Lr| <= 2^(e - 64). The Extended values nearest hi + lo are hi + Lf and its neighbours 2^(e - 63)
// apart, with the midpoints 2^(e - 64) from hi + Lf. When |Lr| < (1/2 - window) 2^(e - 63), hi + lo
// and v lie strictly between the same two midpoints (v is within window 2^(e - 63) of hi + lo), so
// both round to hi + Lf: its significand is H + Lf 2^(63 - e), provided it lies in [2^63, 2^64),
// where the unit is 1 (else the test declines: v lies next to a power of two and the grid of the
// next binade would apply). Lf 2^(63 - e) is an integer below 2^51, the difference of the
// encodings of Y and magic (same exponent). The threshold (1/2 - window) 2^(e - 63) is formed as
// magic times a constant, to within 2^-53 of itself: under 2^-54 units off, which the callers'
// windows leave room for. Returns false when undecided.
[[gnu::always_inline]] inline bool RoundAtExponent(double hi, double lo, int e, double magic, double window,
                                                   RoundedSignificand* out) {
  assert(hi > 0 && e >= -950 && e <= 960 && std::fabs(lo) <= 0x1p-13 * hi && window < 0.25);
  assert(magic == 1.5 * PowerOfTwo(e - 11));
  const std::uint64_t bits = BitCast<std::uint64_t>(hi);
  if (static_cast<int>(bits >> 52) - 1023 != e) return false;
  const std::uint64_t H = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) << 11;
  const double Y = magic + lo;
  const double Lf = Y - magic;
  const double Lr = lo - Lf;
  if (!(std::fabs(Lr) < magic * ((0.5 - window) * 0x1p-52 / 1.5))) return false;
  const std::int64_t whole = static_cast<std::int64_t>(BitCast<std::uint64_t>(Y) - BitCast<std::uint64_t>(magic));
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
  return RoundAtExponent(hi, lo, e, 1.5 * PowerOfTwo(e - 11), window, out);
}

// What a fast path gives when it leaves the operation to the integer path: an encoding that no
// operation of the backend gives (biased exponent 0x7FFF with the integer bit clear).
constexpr Extended Declined() { return Make(false, kExponentMask, 0); }

}  // namespace torvek::arith::soft::detail
