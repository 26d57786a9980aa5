// Every operation on the 80-bit extended format, in one place.
//
// `Extended` is the x87 double-extended format (sign, 15-bit exponent biased by 16383, 64-bit
// significand with an explicit integer bit): `long double` under GCC on x86-64. This module
// (this header and extended.cpp) holds every computation, comparison and bit inspection the
// program makes on it, so that a portable software backend could take its place; the rest of the
// program only calls the names below.
//
// Contract:
//  - Settings. The run's settings are precision 64 bits and round to nearest, ties to even, with
//    every x87 exception masked: faults are found by explicit checks on the results (an infinite
//    product or sum, a store beyond the single range), never by traps. Every result below is the
//    exactly rounded one under those settings.
//  - Errors. Only CheckedMul, CheckedAdd and CheckedStoreSingle raise (error 6, at the site the
//    caller names); everything else is total on finite operands.
//  - Cost. The operations the summation loop repeats are inline: each is one or two x87
//    instructions plus, for the checked ones, one compare and a branch to an out-of-line raise.
//    None of these functions allocate.
//  - Folding. GCC only reassociates or contracts x87 arithmetic under -ffast-math (never used
//    here), and the primitives are volatile asm, so they are neither folded nor moved across the
//    control-word loads of the power.
#pragma once

#include <cfloat>
#include <cstdint>

#include "run/ending.hpp"

#if !defined(__x86_64__) || LDBL_MANT_DIG != 64
#error "torvek computes in the x87 80-bit extended format and builds only for x86-64 with GCC"
#endif

namespace torvek::calc {

using Extended = long double;

// x87 control word of the run: precision 64 bits (PC=11), round to nearest (RC=00), all six
// exceptions masked (bits 0..5 set), bit 6 reserved and set as FNINIT leaves it.
// 0x037F = 0b0000'0011'0111'1111. The masks differ from a trapping setup on purpose; see above.
inline constexpr std::uint16_t kRunControlWord = 0x037F;

// The exception flags, status word bits 0..5.
inline constexpr std::uint16_t kInvalidFlag = 0x0001;     // IE: NaN result (e.g. log of x < 0)
inline constexpr std::uint16_t kDenormalFlag = 0x0002;    // DE: a subnormal operand was used
inline constexpr std::uint16_t kZeroDivideFlag = 0x0004;  // ZE
inline constexpr std::uint16_t kOverflowFlag = 0x0008;    // OE: the rounded result left the range
inline constexpr std::uint16_t kUnderflowFlag = 0x0010;   // UE: a tiny result lost precision
inline constexpr std::uint16_t kPrecisionFlag = 0x0020;   // PE: the result was rounded
inline constexpr std::uint16_t kExceptionFlagMask = 0x003F;
// The fault flags: every flag but precision. Inexact is no fault: nearly every operation of a
// pass sets it (the store of Sum rounds), so it carries no information and is left standing;
// clearing it would take an FNCLEX, which costs more than two whole passes on some processors.
inline constexpr std::uint16_t kFaultFlagMask = kExceptionFlagMask & ~kPrecisionFlag;
// The flags that mean a result is no finite rounded value of its operands: a NaN, an infinity or
// a division by zero. For finite operands under the run's settings, an operation raises one of
// them exactly when it would fail a check of this module.
inline constexpr std::uint16_t kFailureFlagMask = kInvalidFlag | kZeroDivideFlag | kOverflowFlag;

// Loads kRunControlWord into the FPU and clears the status flags (FLDCW, FNCLEX).
void SetArithmeticSettings();

// The FPU control word now in force (FNSTCW).
inline std::uint16_t CurrentControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}
// Loads a control word (FLDCW).
inline void LoadControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }
// The exception flags now set in the status word (FNSTSW), kExceptionFlagMask bits only.
inline std::uint16_t ExceptionFlags() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=a"(status) : : "memory");
  return status & kExceptionFlagMask;
}
// Clears the exception flags, the summary and the busy bit (FNCLEX). Slow: see kFaultFlagMask.
inline void ClearExceptionFlags() { asm volatile("fnclex" : : : "memory"); }
// Clears the flags when a fault flag is standing; one FNSTSW when none is.
inline void ClearFaultFlags() {
  if (ExceptionFlags() & kFaultFlagMask) ClearExceptionFlags();
}

// Keeps the value where it is: the computation of x cannot be moved past this point, nor can x
// be assumed to be any particular constant after it. Costs no instruction.
inline void Settle(Extended& x) { asm volatile("" : "+t"(x)); }
inline void Settle(double& x) { asm volatile("" : "+m"(x)); }

// The run's settings (kRunControlWord) for one scope, whatever the caller had in force: the
// power and the decimal conversion compute under them. On every way out, a raised error
// included, the fault flags raised meanwhile are cleared first (a caller with unmasked
// exceptions never meets a pending one), then the caller's word is loaded again. When the run's
// word is already in force this costs one FNSTCW and one FNSTSW.
class RunSettingsScope {
 public:
  RunSettingsScope() : saved_(CurrentControlWord()) {
    if (saved_ != kRunControlWord) LoadControlWord(kRunControlWord);
  }
  ~RunSettingsScope() {
    ClearFaultFlags();
    if (saved_ != kRunControlWord) LoadControlWord(saved_);
  }
  RunSettingsScope(const RunSettingsScope&) = delete;
  RunSettingsScope& operator=(const RunSettingsScope&) = delete;

 private:
  std::uint16_t saved_;
};

// --- Conversions -----------------------------------------------------------------------------

// Exact widening of a single.
inline Extended Widen(float x) { return static_cast<Extended>(x); }

// The fields of an Extended value: sign, biased exponent (0..0x7FFF) and the 64-bit significand
// with its explicit integer bit at bit 63.
struct ExtendedParts {
  bool negative = false;
  int biased_exponent = 0;
  std::uint64_t significand = 0;
};
inline constexpr int kExtendedBias = 16383;
ExtendedParts Unpack(Extended x);
Extended Pack(const ExtendedParts& parts);

// --- Classification and comparison (exact, raise nothing) -------------------------------------

inline bool IsZero(Extended x) { return x == 0.0L; }
inline bool IsNegative(Extended x) { return x < 0.0L; }  // false for -0
inline bool IsPositive(Extended x) { return x > 0.0L; }
inline bool IsFinite(Extended x) { return __builtin_isfinite(x); }
// Infinite: the only non-finite value a finite computation under masked exceptions can give.
// One FABS and a compare with infinity, which loads as a 4-byte constant (an 80-bit load of the
// largest finite value is several times slower on some processors).
inline bool IsInfinite(Extended x) { return __builtin_fabsl(x) == __builtin_huge_vall(); }
inline Extended Abs(Extended x) { return __builtin_fabsl(x); }
inline Extended Negate(Extended x) { return -x; }
inline bool Less(Extended a, Extended b) { return a < b; }
inline bool NotLess(Extended a, Extended b) { return !(a < b); }  // a >= b for ordered a, b

// --- Plain arithmetic that cannot overflow where it is used ------------------------------------

// a - b rounded to 64 bits. The power uses it for y - round(y), which is exact.
inline Extended Subtract(Extended a, Extended b) { return a - b; }
// x + 1 rounded to 64 bits.
inline Extended AddOne(Extended x) { return x + 1.0L; }
// 1 / x rounded to 64 bits; x nonzero.
inline Extended Reciprocal(Extended x) { return 1.0L / x; }
// a * b and a + b rounded to 64 bits, unchecked: an overflow gives infinity and the overflow
// flag (the fast pass of the loop checks the flags once for all its operations).
inline Extended Multiply(Extended a, Extended b) { return a * b; }
inline Extended Add(Extended a, Extended b) { return a + b; }
// x rounded to single by FSTP m32, unchecked: a magnitude of kSingleStoreLimit or more gives
// infinity and the overflow flag, a result below the normal range a subnormal or zero. Volatile,
// so that a later ExceptionFlags() sees its flags.
inline float StoreSingle(Extended x) {
  float r;
  asm volatile("fstps %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
// x + 1 formed in Extended (exact for every single) and rounded to single: the index step.
inline float StepSingle(float x) { return static_cast<float>(Widen(x) + 1.0L); }

// --- Checked arithmetic ----------------------------------------------------------------------

// Raises error 6 at `site`. Out of line and cold, so the checks below cost a compare and a
// branch that is never taken in a run that goes on.
[[noreturn]] void RaiseOverflow(run::Site site);

// a * b and a + b rounded to a 64-bit significand; a result beyond the Extended range raises
// run-time error 6 at `site`. With finite operands and overflow masked, "beyond the range" is
// exactly "the result is infinite" (round to nearest takes every overflow to infinity).
inline Extended CheckedMul(Extended a, Extended b, run::Site site) {
  const Extended r = a * b;
  if (__builtin_expect(IsInfinite(r), 0)) RaiseOverflow(site);
  return r;
}
inline Extended CheckedAdd(Extended a, Extended b, run::Site site) {
  const Extended r = a + b;
  if (__builtin_expect(IsInfinite(r), 0)) RaiseOverflow(site);
  return r;
}

// The smallest magnitude that rounds to 2^128 when stored as a single: the largest single,
// (2 - 2^-23) * 2^127, plus half its unit in the last place, 2^104. A tie, and the largest
// single's significand is odd, so ties go up: (2 - 2^-24) * 2^127, about 3.40282357E+38.
// Exact in Extended (25 significant bits).
inline constexpr Extended kSingleStoreLimit = 0x1.ffffffp+127L;

// x rounded to single (nearest, ties to even). Raises error 6 at `site` when the magnitude is
// kSingleStoreLimit or more, so that it would round to 2^128; values below the normal range
// become subnormals or zero without error (FSTP m32 with underflow masked rounds once, straight
// to the subnormal's precision).
inline float CheckedStoreSingle(Extended x, run::Site site) {
  if (__builtin_expect(!(Abs(x) < kSingleStoreLimit), 0)) RaiseOverflow(site);
  return static_cast<float>(x);
}

// --- The x87 primitives the power is made of ---------------------------------------------------
// Each is one instruction at the settings in force. Volatile: each call is carried out where it
// stands, after the power's control-word load and before its restore.

// y * log2(x), FYL2X (pops ST(1)); x > 0.
inline Extended Fyl2x(Extended y, Extended x) {
  Extended r;
  asm volatile("fyl2x" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
// 2^x - 1, F2XM1; 0 <= x <= 0.5 here (the instruction allows -1..1).
inline Extended F2xm1(Extended x) {
  asm volatile("f2xm1" : "+t"(x));
  return x;
}
// x * 2^trunc(i), FSCALE; exact unless the result leaves the Extended range.
inline Extended Fscale(Extended x, Extended i) {
  Extended r;
  asm volatile("fscale" : "=t"(r) : "0"(x), "u"(i));
  return r;
}
// x rounded to an integer under the rounding control (nearest, ties to even), FRNDINT.
inline Extended Frndint(Extended x) {
  asm volatile("frndint" : "+t"(x));
  return x;
}

}  // namespace torvek::calc
