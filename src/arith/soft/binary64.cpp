// The binary64 reciprocal of the software Extended (binary64.hpp).
#include "arith/soft/binary64_arithmetic.hpp"  // first: contraction off for this file

#include "arith/soft/basic.hpp"
#include "arith/soft/reciprocal_binary64.hpp"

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

// 1 / x for a normal x = (-1)^s m 2^ex, m = S / 2^63 in [1, 2): 1/m by ReciprocalOfSignificand
// (its method and bound: reciprocal_binary64.hpp), then the exponent, 1/x = (1/m) 2^-ex, exact in
// the Extended's exponent; the only results that would not be normal, for ex = 16382 and 16383
// (a reciprocal below 2^-16382), are declined.
template <bool kFma>
[[gnu::always_inline]] inline Extended ReciprocalCompute(Extended x) {
  // Unpack: a normal x whose reciprocal is normal: -16382 <= -ex - 1, -ex <= 16383.
  if (!IsNormal(x)) return Declined();
  const int ex = BiasedExponentOf(x) - kBias;
  if (ex > 16381 || !Binary64RoundsToNearest()) return Declined();

  // Compute and round 1/m, then scale.
  RoundedSignificand r;
  if (!ReciprocalOfSignificand<kFma>(x.significand, &r)) return Declined();
  return Make(SignOf(x), r.exponent - ex + kBias, r.significand);
}

Extended ReciprocalBinary64Split(Extended x) { return ReciprocalCompute<false>(x); }
TORVEK_FMA_TARGET Extended ReciprocalBinary64Fused(Extended x) { return ReciprocalCompute<true>(x); }

#if TORVEK_X86_FMA_DISPATCH
// From the C library's record of the processor where it keeps one (glibc: no instruction run
// here); else from CPUID leaf 1 and XGETBV, the operating system's consent to the AVX state. Not
// by __builtin_cpu_supports: its library's constructor runs CPUID for every leaf at every start,
// which is slow where a virtual machine makes each CPUID a trap to the hypervisor (the start-up's
// figures: doc/performance.md).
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
