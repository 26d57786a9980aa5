// The binary64 reciprocal of an Extended significand (binary64.hpp): its method, its error bound
// and its rounding, shared by the reciprocal's fast path (binary64.cpp) and the power's step of
// 2^y (exp2_binary64.cpp).
//
// Include it after binary64_arithmetic.hpp, which turns contraction off for the file.
#pragma once

#include <cmath>
#include <cstdint>

#include "arith/soft/binary64_arithmetic.hpp"

#if TORVEK_BINARY64_PATHS
namespace torvek::arith::soft::detail {

// 1/m for m = S / 2^63 in [1, 2), S with bit 63 set, rounded to the nearest Extended value of the
// binade [1/2, 1): true with *out = {its significand, -1} when the rounding is decided. Needs
// rounding to nearest (the caller has looked: RoundsToNearest).
//
// Method. m = mh + ml exactly (SplitSignificand: mh its top 53 bits, 0 <= ml < 2^-52);
//   q0 = RN(1 / mh);   rho = 1 - mh q0, exactly: a double (the remainder of a division rounded to
//   nearest is representable, Markstein), formed as fma(-mh, q0, 1) where there is a fused
//   multiply-add, else as RN(RN(1 - p) - pe) from TwoProduct(mh, q0) = p + pe (1 - p is exact by
//   Sterbenz, p lying within 2^-52 of 1, and so is the second difference, whose exact value rho is
//   a double);   e = RN(rho - RN(ml q0));   lo = RN(q0 e);   hi = q0.
// Error bound. Let eps0 = 1 - m q0 exactly: |1 - mh q0| <= u mh q0 <= u (1 + u) and ml q0 < 2^-52,
// so |eps0| <= 2^-51.41. The two roundings forming e err by at most u 2^-52 and u (2^-51.41 +
// 2^-105): |e - eps0| <= 2^-103.4. 1/m = q0 / (1 - eps0) = q0 (1 + eps0) + q0 eps0^2 / (1 - eps0),
// and q0 <= 1, so
//   |1/m - hi - lo| <= eps0^2 (1 + 2^-51) + |e - eps0| + u |q0 e| <= 2^-102.82 + 2^-103.4 + 2^-104.4
//                   <= 2^-101.75,
// or 2^-100.75 relative (1/m > 1/2). In units of the last place of the binade [1/2, 1)
// (RoundAtExponent), where 1/m lies below 2^64 units, that is at most 2^-36.7 (and the threshold's
// rounding moves it by 2^-54 units at most): kReciprocalWindow = 2^-36 holds it. Every value is a
// double between 2^-110 and 2 (or zero): nothing subnormal. q0 = 1 (m within 2^-52 of 1, 1/m then
// in the binade above or at its edge) is declined by the rounding test.
template <bool kFma>
[[gnu::always_inline]] inline bool ReciprocalOfSignificand(std::uint64_t significand, RoundedSignificand* out) {
  const DoubleDouble m = SplitSignificand(significand, 0);

  // Compute: 1/m ~ hi + lo.
  const double q0 = 1.0 / m.hi;
  double rho;
  if constexpr (kFma) {
    rho = std::fma(-m.hi, q0, 1.0);
  } else {
    const DoubleDouble p = TwoProduct<false>(m.hi, q0);
    const double d = 1.0 - p.hi;
    rho = d - p.lo;
  }
  const double e = rho - m.lo * q0;
  const double lo = q0 * e;

  // Round: the rounding test in the binade [1/2, 1).
  return RoundAtExponent(q0, lo, -1, 0x1.8p-12, kReciprocalWindow, out);
}

}  // namespace torvek::arith::soft::detail
#endif
