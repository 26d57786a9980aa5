// The software Extended's binary64 fast paths: F2XM1 and the reciprocal computed in IEEE 754
// double arithmetic, each as an unevaluated sum hi + lo of two doubles with an error bound proved
// beside it, and rounded to Extended by a rounding test that accepts only when the bound shows
// the rounding of hi + lo to be that of the exact value; and the power's 2^y made of them on
// unpacked values. Where a test cannot decide (or the path does not apply) the caller goes on to
// the integer paths (exp2.hpp, basic.hpp), whose results are the same: every result is the
// correctly rounded one (or, for 2^y, the one of its steps) either way, bit for bit.
//
// Contract:
//  - F2xm1Binary64(x, &r) for 0 <= x <= 0.5 and ReciprocalBinary64(x, &r) for any x: true with
//    r = the correctly rounded 2^x - 1 or 1 / x, or false when the caller is to compute it
//    another way (r means nothing then). They raise no failure flag and take only operands whose
//    results are normal and finite (F2XM1: 2^-128 <= x <= 0.5; the reciprocal: normal x whose
//    reciprocal is normal), so that no flag could be due.
//  - TwoToTheBinary64(y, &r) for any y: true with r = TwoToThe(y), the result of the power's
//    steps (exp2.hpp) bit for bit, or false. It takes only normal y below 2^15 in magnitude whose
//    result does not overflow (one below the normal range is rounded once at the subnormal
//    precision, as the scaling rounds it), and raises no flag (none could be due). Each of its
//    roundings is the one of its step: F2XM1 through the same computation and rounding test as
//    F2xm1Binary64, the others exact integer operations, and the reciprocal the division
//    instruction on x86-64, elsewhere the path of ReciprocalBinary64.
//  - The environment, stated and checked:
//      * Each binary64 operation must round once to binary64: the paths are compiled only where
//        FLT_EVAL_METHOD is 0 (kBinary64Paths): x86-64 (SSE2), aarch64, 32-bit ARM (VFP),
//        WebAssembly, and 32-bit x86 built with SSE2 arithmetic. 32-bit x86 without it computes
//        doubles on the x87, in 80-bit registers under its precision control: there the functions
//        return false, always (a test on i386 says so).
//      * Rounding to nearest, ties to even: the rounding mode is read from the control register
//        (RoundsToNearest: MXCSR on x86, FPCR and FPSCR on ARM, <cfenv> elsewhere), by each
//        RunSettingsScope when it begins and, outside every scope, by each call; under any other
//        mode the paths decline, so that a caller's rounding mode never reaches a result (a test
//        sets each other mode, in a scope and outside).
//      * Flush-to-zero and denormals-are-zero (MXCSR, FPCR.FZ) change nothing: no operand or
//        intermediate of these paths is subnormal (the bounds say why, at each path; a test sets
//        both on x86-64).
//      * No multiplication may be fused with an addition unless written as one (TwoProduct,
//        MulAdd): the exact splits and sums rely on each operation rounding on its own, and GCC
//        fuses across statements even in ISO mode where the target has the instruction. The files
//        computing here turn contraction off for themselves (binary64_arithmetic.hpp); a test
//        checks it.
//      * The fused multiply-add: on aarch64 always (__FP_FAST_FMA); on x86-64 where the
//        processor has it, looked up once at start-up (the fused variants are compiled for it);
//        elsewhere (armhf without VFPv4 guarantees, WebAssembly) the exact product is Dekker's,
//        from Veltkamp's splitting. Which variant each target takes, and why, is said at
//        F2xm1Binary64 below.
//  - Cost: a few dozen binary64 operations each, no allocation, one table read (F2XM1). The
//    rounding tests send about one F2XM1 in 2^7 and one reciprocal in 2^35 to the integer paths.
#pragma once

#include <cfenv>
#include <cfloat>
#include <cstdint>
#if defined(__x86_64__) || defined(__SSE2_MATH__)
#include <xmmintrin.h>
#endif

#include "arith/soft/soft_extended.hpp"

// Whether binary64 operations round once to binary64 (FLT_EVAL_METHOD 0).
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
#define TORVEK_BINARY64_PATHS 1
#else
#define TORVEK_BINARY64_PATHS 0
#endif
// Where the fused multiply-add is a choice made at run time (x86-64: the processors since 2013
// have it, the baseline has not), the fused variants are compiled for it (TORVEK_FMA_TARGET) and
// called only when the processor has it.
#if TORVEK_BINARY64_PATHS && defined(__x86_64__) && !defined(__FP_FAST_FMA)
#define TORVEK_X86_FMA_DISPATCH 1
#define TORVEK_FMA_TARGET [[gnu::target("fma")]]
#else
#define TORVEK_X86_FMA_DISPATCH 0
#define TORVEK_FMA_TARGET
#endif

namespace torvek::arith::soft {

inline constexpr bool kBinary64Paths = TORVEK_BINARY64_PATHS;

namespace detail {

// Whether binary64 and binary32 operations round to nearest now, read from the processor's own
// control register: on x86 MXCSR's rounding control (bits 13 and 14, 0 for nearest: the SSE unit
// computes every double and float there, on x86-64 and on a 32-bit build with SSE2 arithmetic),
// aarch64's FPCR and 32-bit ARM's FPSCR, elsewhere the mode <cfenv> reports (WebAssembly has no
// other mode). A probe
// computed in binary64 would not do: a compiler that assumes the default mode (as without
// -frounding-math they all do) may rewrite or move its operations (GCC's, two additions of values
// read from volatile variables, passed under every mode).
[[gnu::always_inline]] inline bool RoundsToNearest() {
#if defined(__x86_64__) || defined(__SSE2_MATH__)
  return (_mm_getcsr() & 0x6000u) == 0;
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  // FPCR's RMode, bits 22 and 23 (0: to nearest), read in place (fegetround is a library call).
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  return (fpcr & (std::uint64_t{3} << 22)) == 0;
#elif defined(__arm__) && defined(__ARM_FP) && (defined(__GNUC__) || defined(__clang__))
  // FPSCR's RMode, bits 22 and 23 (0: to nearest).
  std::uint32_t fpscr;
  asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
  return (fpscr & (std::uint32_t{3} << 22)) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

// Whether the innermost RunSettingsScope of this thread (soft_backend.hpp) found rounding to
// nearest when it began; false outside every scope. The program changes no rounding mode, so a
// scope's start is the one place a caller's mode can come in: there it is read once for the many
// operations of the scope (the read itself is slow on some processors: STMXCSR, on x86, takes
// far longer than an addition).
inline thread_local bool scope_rounds_to_nearest = false;

// Whether the binary64 paths may compute now: as the innermost scope found the mode, else (outside
// every scope, or in one that found another mode) as the register says now.
[[gnu::always_inline]] inline bool Binary64RoundsToNearest() { return scope_rounds_to_nearest || RoundsToNearest(); }

#if TORVEK_BINARY64_PATHS
// F2XM1's table (exp2_binary64.cpp): kExp2Binary64[k], k = 0..256, for T = 2^(k/512), E = T - 1,
// K = T ln 2 and M = T (ln 2)^2 / 2:
//   eh = RN(E), el = RN(E - eh);  kh = RN(K), kl = RN(K - kh);  mh = RN(M), ml = RN(M - mh);
//   th = RN(T);  magic = 1.5 2^(e - 11), 2^e <= eh < 2^(e + 1) (0 for k = 0),
// RN rounding to the nearest double: so each pair is its value to 2^-106 relative
// (|E - eh - el| <= 2^-106 E, and so on) and |T - th| <= 2^-53 T. Computed with MPFR at 600 bits;
// a test recomputes every entry. 64 bytes each, 16 KiB in all.
struct Exp2Binary64Entry {
  double eh, el, kh, kl, mh, ml, th, magic;
};
extern const Exp2Binary64Entry kExp2Binary64[257];
// The Taylor coefficients c_i = (ln 2)^i / i! of 2^r, i = 3..7, each rounded to the nearest
// double (a test proves them): 2^-4.17, 2^-6.70, 2^-9.55, 2^-12.66, 2^-16.00; c8 = 2^-19.60 is
// the first left out.
extern const double kExp2Binary64Coefficients[5];
// The rounding tests' windows, in units of the result's last place: the error bounds proved at
// each path (2^-8.23 and 2^-36.7 units) rounded up to a power of two.
inline constexpr double kF2xm1Window = 0x1p-8;
inline constexpr double kReciprocalWindow = 0x1p-36;

// Each fast path in two variants, the same results: Split (the exact products by Veltkamp's
// splitting, for any target) and Fused (by the fused multiply-add: an instruction on aarch64 and,
// where ProcessorHasFma, on x86-64; a library call elsewhere, correct but slow, for the tests).
// Each gives the result, or an encoding that no operation gives (IsDeclined) when the caller is to
// compute it another way.
Extended F2xm1Binary64Split(Extended x);
Extended ReciprocalBinary64Split(Extended x);
Extended TwoToTheBinary64Split(Extended y);
TORVEK_FMA_TARGET Extended F2xm1Binary64Fused(Extended x);
TORVEK_FMA_TARGET Extended ReciprocalBinary64Fused(Extended x);
TORVEK_FMA_TARGET Extended TwoToTheBinary64Fused(Extended y);
#endif

#if TORVEK_X86_FMA_DISPATCH
// Whether this processor has the fused multiply-add (and the AVX encoding it comes in); false
// until the program's static initialization has looked.
extern const bool kProcessorHasFma;
inline bool ProcessorHasFma() { return kProcessorHasFma; }
#elif defined(__FP_FAST_FMA)
inline bool ProcessorHasFma() { return true; }
#else
inline bool ProcessorHasFma() { return false; }
#endif

// Whether a fast path left the operation to the caller: biased exponent 0x7FFF with the integer
// bit clear, an encoding no operation of the backend gives.
constexpr bool IsDeclined(Extended r) { return BiasedExponentOf(r) == kExponentMask && r.significand == 0; }

// The variant each operation takes here, as measured (doc/performance.md): F2XM1 fused where the
// processor has the fused multiply-add, else split (either is quicker than the integer path); the
// reciprocal by the processor's 128-by-64-bit division on x86-64 (a shorter wait than the fused
// variant's chain), by the fused variant on aarch64 (no such division: __int128's is a library
// routine there), by the split one on 32-bit ARM and WebAssembly (whose 128-bit integer
// arithmetic is made of 32- and 64-bit pieces).
inline bool F2xm1Binary64(Extended x, Extended* result) {
#if TORVEK_X86_FMA_DISPATCH
  *result = ProcessorHasFma() ? F2xm1Binary64Fused(x) : F2xm1Binary64Split(x);
#elif TORVEK_BINARY64_PATHS && defined(__FP_FAST_FMA)
  *result = F2xm1Binary64Fused(x);
#elif TORVEK_BINARY64_PATHS
  *result = F2xm1Binary64Split(x);
#else
  (void)x, (void)result;
  return false;
#endif
  return !IsDeclined(*result);
}
// The power's 2^y (TwoToThe, exp2.hpp) takes F2XM1's variant, and on x86-64 the division
// instruction for its reciprocal, else the reciprocal's binary64 path of the same variant.
inline bool TwoToTheBinary64(Extended y, Extended* result) {
#if TORVEK_X86_FMA_DISPATCH
  *result = ProcessorHasFma() ? TwoToTheBinary64Fused(y) : TwoToTheBinary64Split(y);
#elif TORVEK_BINARY64_PATHS && defined(__FP_FAST_FMA)
  *result = TwoToTheBinary64Fused(y);
#elif TORVEK_BINARY64_PATHS
  *result = TwoToTheBinary64Split(y);
#else
  (void)y, (void)result;
  return false;
#endif
  return !IsDeclined(*result);
}
inline bool ReciprocalBinary64(Extended x, Extended* result) {
#if TORVEK_BINARY64_PATHS && defined(__x86_64__)
  (void)x, (void)result;
  return false;
#elif TORVEK_BINARY64_PATHS && defined(__FP_FAST_FMA)
  *result = ReciprocalBinary64Fused(x);
  return !IsDeclined(*result);
#elif TORVEK_BINARY64_PATHS
  *result = ReciprocalBinary64Split(x);
  return !IsDeclined(*result);
#else
  (void)x, (void)result;
  return false;
#endif
}

}  // namespace detail
}  // namespace torvek::arith::soft
