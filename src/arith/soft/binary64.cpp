// The binary64 reciprocal of the software Extended (binary64.hpp).
#include "arith/soft/binary64_arithmetic.hpp"  // first: contraction off for this file

#include "arith/soft/basic.hpp"

#if TORVEK_X86_FMA_DISPATCH
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// glibc's header is written in C: its _Bool (C's bool) is a keyword GCC takes in C++ too, clang
// not; the same type by C++'s name.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#else
#include <cpuid.h>
#endif
#endif

#if TORVEK_BINARY64_PATHS
namespace torvek::arith::soft::detail {

// 1 / x for a normal x = (-1)^s m 2^ex, m = S / 2^63 in [1, 2).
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
// double between 2^-110 and 2 (or zero): nothing subnormal. The scaling by 2^-ex is exact in the
// Extended's exponent; the only results that would not be normal, for ex = 16382 and 16383 (a
// reciprocal below 2^-16382), are declined.
template <bool kFma>
[[gnu::always_inline]] inline Extended ReciprocalCompute(Extended x) {
  // Unpack: a normal x whose reciprocal is normal: -16382 <= -ex - 1, -ex <= 16383.
  if (!IsNormal(x)) return Declined();
  const int ex = BiasedExponentOf(x) - kBias;
  if (ex > 16381 || !RoundsToNearest()) return Declined();
  const DoubleDouble m = SplitSignificand(x.significand, 0);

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

  // Round: the rounding test in the binade [1/2, 1) (q0 = 1, for m within 2^-52 of 1, is declined
  // there), then the exponent: 1/x = (1/m) 2^-ex.
  RoundedSignificand r;
  if (!RoundAtExponent(q0, lo, -1, 0x1.8p-12, kReciprocalWindow, &r)) return Declined();
  return Make(SignOf(x), r.exponent - ex + kBias, r.significand);
}

Extended ReciprocalBinary64Split(Extended x) { return ReciprocalCompute<false>(x); }
TORVEK_FMA_TARGET Extended ReciprocalBinary64Fused(Extended x) { return ReciprocalCompute<true>(x); }

#if TORVEK_X86_FMA_DISPATCH
// From the C library's record of the processor where it keeps one (glibc: no instruction run
// here); else from CPUID leaf 1 and XGETBV, the operating system's consent to the AVX state. Not
// by __builtin_cpu_supports: its library's constructor runs CPUID for every leaf at every start,
// which costs a process 40 us where a virtual machine's CPUID is a trap to the hypervisor (one
// leaf takes 6.7 us on this development machine).
const bool kProcessorHasFma = [] {
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
  return CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(AVX);
#else
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_FMA) == 0 || (ecx & bit_AVX) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned xcr0, xcr0_high;
  asm("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  return (xcr0 & 6u) == 6u;  // the SSE and AVX registers' state saved by the system
#endif
}();
#endif

}  // namespace torvek::arith::soft::detail
#endif
