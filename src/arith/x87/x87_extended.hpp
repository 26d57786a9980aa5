// The x87 backend of the arithmetic layer: every Extended operation as the x87 instruction that
// defines it.
//
// `Extended` is `long double` under GCC and clang on x86-64 and 32-bit x86: the x87 double-extended
// format (16 bytes in memory on x86-64, 12 on 32-bit x86; FLD and FSTP m80 use the first 10).
// Every function here is the instruction (or the short sequence) named beside it, carried out at
// the settings in force; the program keeps the run's settings (kRunControlWord) in force for
// every computation: they are set at the start of the run, and the power, the summation loop and
// the decimal conversion each open a RunSettingsScope, so a caller's own control word (another
// precision or rounding) cannot change their results. Conversions between the formats go through
// the x87 too (FLD/FILD/FST), never through SSE, whose rounding mode the x87 control word does
// not govern.
//
// Contract:
//  - Settings. The run's settings are precision 64 bits and round to nearest, ties to even, with
//    every x87 exception masked: faults are found by checks on the results (an infinite product
//    or sum, a store beyond the single range) or by one look at the sticky flags after many
//    operations, never by traps.
//  - Results. Each basic operation (add, subtract, multiply, divide, round to integer, scale, the
//    stores) is the exactly rounded result of its operands under those settings. The processor's
//    FYL2X and F2XM1 (HardwareFyl2x, HardwareF2xm1) are what its microcode gives: within one unit
//    in the last place of the exact value, but not always correctly rounded (the conformance
//    suite measures how often). The build's FYL2X and F2XM1 are chosen in x87_backend.hpp.
//  - Cost. The operations the summation loop repeats are inline: each is one or two x87
//    instructions. None of these functions allocate.
//  - Folding. The compiler only reassociates or contracts x87 arithmetic under -ffast-math and its
//    parts, which the layer's header refuses at compile time; the primitives are volatile asm, so
//    they are neither folded nor moved across the control-word loads of a RunSettingsScope.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "arith/extended_bits.hpp"
#include "arith/ten_powers.hpp"

#if !(defined(__x86_64__) || defined(__i386__)) || LDBL_MANT_DIG != 64
#error \
    "the x87 arithmetic backend needs x86 (64- or 32-bit) with the 80-bit long double; configure with -DTORVEK_ARITHMETIC=soft"
#endif

namespace torvek::arith::x87 {

using Extended = long double;

// --- The run's settings and the flags ----------------------------------------------------------

// x87 control word of the run: precision 64 bits (PC=11), round to nearest (RC=00), all six
// exceptions masked (bits 0..5 set), bit 6 reserved and set as FNINIT leaves it.
// 0x037F = 0b0000'0011'0111'1111.
inline constexpr std::uint16_t kRunControlWord = 0x037F;

// The exception flags, status word bits 0..5.
inline constexpr std::uint16_t kInvalidFlag = 0x0001;     // IE: NaN result (e.g. inf - inf)
inline constexpr std::uint16_t kDenormalFlag = 0x0002;    // DE: a subnormal operand was used
inline constexpr std::uint16_t kZeroDivideFlag = 0x0004;  // ZE
inline constexpr std::uint16_t kOverflowFlag = 0x0008;    // OE: the rounded result left the range
inline constexpr std::uint16_t kUnderflowFlag = 0x0010;   // UE: a tiny result lost precision
inline constexpr std::uint16_t kPrecisionFlag = 0x0020;   // PE: the result was rounded
inline constexpr std::uint16_t kExceptionFlagMask = 0x003F;
// The fault flags: every flag but precision. Inexact is no fault: nearly every operation of a
// pass sets it (the store of Sum rounds), so it carries no information and is left standing;
// clearing it would take an FNCLEX, many times slower than the arithmetic it would follow
// (doc/performance.md).
inline constexpr std::uint16_t kFaultFlagMask = kExceptionFlagMask & ~kPrecisionFlag;
// The failure flags: a result that is no finite rounded value of its operands (a NaN, an
// infinity, a division by zero). For finite operands under the run's settings an operation
// raises one of them exactly when it would fail a check of the program.
inline constexpr std::uint16_t kFailureFlagMask = kInvalidFlag | kZeroDivideFlag | kOverflowFlag;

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

// Loads kRunControlWord and clears the status flags (FLDCW, FNCLEX): the start of the run.
void EstablishRunSettings();

// The sticky failure flags (kFailureFlagMask bits) raised since they were last cleared.
inline std::uint16_t FailureFlags() { return ExceptionFlags() & kFailureFlagMask; }
// Clears the flags when a fault flag is standing; one FNSTSW when none is.
inline void ClearFailureFlags() {
  if (ExceptionFlags() & kFaultFlagMask) ClearExceptionFlags();
}

// x is complete here: its computation cannot be moved past this point, nor can x be assumed to
// be any particular constant after it. Costs no instruction.
inline void CompleteHere(Extended& x) { asm volatile("" : "+t"(x)); }

// The run's settings (kRunControlWord) for one scope, whatever the caller had in force. On every
// way out, a raised error included, the fault flags raised meanwhile are cleared first (a caller
// with unmasked exceptions never meets a pending one), then the caller's word is loaded again.
// When the run's word is already in force this costs one FNSTCW and one FNSTSW.
class RunSettingsScope {
 public:
  RunSettingsScope() : saved_(CurrentControlWord()) {
    if (saved_ != kRunControlWord) LoadControlWord(kRunControlWord);
  }
  ~RunSettingsScope() {
    ClearFailureFlags();
    if (saved_ != kRunControlWord) LoadControlWord(saved_);
  }
  RunSettingsScope(const RunSettingsScope&) = delete;
  RunSettingsScope& operator=(const RunSettingsScope&) = delete;

 private:
  std::uint16_t saved_;
};

// --- Conversions (exact) --------------------------------------------------------------------------

// A single widened, FLD m32.
inline Extended FromSingle(float x) { return static_cast<Extended>(x); }
// A double widened, FLD m64.
inline Extended FromDouble(double x) { return static_cast<Extended>(x); }
// A 64-bit whole number, exact: FILD m64, and 2^64 added (exact at 64-bit precision) where the
// signed load read it as negative.
inline Extended FromUint64(std::uint64_t n) { return static_cast<Extended>(n); }

// The 80 bits of x, and the value of 80 bits. In memory (little endian: every x86) bytes 0..7 are
// the significand, bytes 8..9 the sign and biased exponent; the rest (to 12 or 16) is padding.
inline ExtendedBits ToBits(Extended x) {
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &x, sizeof bytes);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, 8);
  std::memcpy(&bits.sign_exponent, bytes + 8, 2);
  return bits;
}
inline Extended FromBits(ExtendedBits bits) {
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &bits.significand, 8);
  std::memcpy(bytes + 8, &bits.sign_exponent, 2);
  Extended x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

// --- Classification and comparison (exact, raise nothing) ---------------------------------------

inline bool IsZero(Extended x) { return x == 0.0L; }
inline bool IsNegative(Extended x) { return x < 0.0L; }  // false for -0 and NaN
inline bool IsPositive(Extended x) { return x > 0.0L; }
inline bool IsFinite(Extended x) { return __builtin_isfinite(x); }
inline bool IsNaN(Extended x) { return __builtin_isnan(x); }
// One FABS and a compare with infinity, which loads as a 4-byte constant (an 80-bit load of the
// largest finite value costs more: doc/performance.md).
inline bool IsInfinite(Extended x) { return __builtin_fabsl(x) == __builtin_huge_vall(); }
inline Extended Abs(Extended x) { return __builtin_fabsl(x); }    // FABS
inline Extended Negate(Extended x) { return -x; }                 // FCHS
inline bool NotLess(Extended a, Extended b) { return !(a < b); }  // a >= b for ordered a, b

// --- Arithmetic, each rounded once to 64 bits -------------------------------------------------------
// An overflow gives infinity and the overflow flag; an invalid operation the default NaN and the
// invalid flag; a division of a finite nonzero number by zero an infinity and the zero-divide flag.

inline Extended Add(Extended a, Extended b) { return a + b; }                                // FADD
inline Extended Subtract(Extended a, Extended b) { return a - b; }                           // FSUB
inline Extended Multiply(Extended a, Extended b) { return a * b; }                           // FMUL
inline Extended AddOne(Extended x) { return x + 1.0L; }                                      // FLD1, FADD
inline Extended Reciprocal(Extended x) { return 1.0L / x; }                                  // FLD1, FDIVR
inline Extended MultiplyThenAdd(Extended a, Extended b, Extended c) { return (a * b) + c; }  // FMUL, FADD

// x rounded to an integer, nearest, ties to even (FRNDINT under the run's rounding control).
inline Extended RoundToInteger(Extended x) {
  asm volatile("frndint" : "+t"(x));
  return x;
}
// x * 2^trunc(i), FSCALE; exact unless the result leaves the normal range (rounded below it,
// infinity and the overflow flag above it).
inline Extended Scale(Extended x, Extended i) {
  Extended r;
  asm volatile("fscale" : "=t"(r) : "0"(x), "u"(i));
  return r;
}

// The processor's own FYL2X and F2XM1, as the instructions give them: within one unit in the last
// place of the exact value, but not always the correctly rounded one, and not the same one on
// every processor. The build's FYL2X and F2XM1 are chosen in x87_backend.hpp: by default the
// correctly rounded ones of correct_transcendentals.hpp, these when configured so.
//
// FYL2X's second operand, prepared once for many products with it. The instruction takes x as it
// is; what is prepared is the cheapest load of it. An 80-bit load (FLD m80) costs more than a
// load of 64 bits (doc/performance.md), so x is kept as a
// double where that is exact, as it is for every base the program reads (a single).
class HardwarePreparedLog2 {
 public:
  // x rounded to double (FSTP m64) and compared with x: equal exactly when the double is x,
  // whatever the rounding that made it.
  explicit HardwarePreparedLog2(Extended x) : x_(x), narrow_(static_cast<double>(x)), is_narrow_(narrow_ == x) {}
  Extended value() const { return is_narrow_ ? static_cast<Extended>(narrow_) : x_; }  // FLD m64 or m80

 private:
  Extended x_;
  double narrow_;   // x as a double, used when is_narrow_
  bool is_narrow_;  // narrow_ is x exactly
};
// y * log2(x), FYL2X; x > 0.
inline Extended HardwareFyl2x(Extended y, const HardwarePreparedLog2& x) {
  Extended r;
  asm volatile("fyl2x" : "=t"(r) : "0"(x.value()), "u"(y) : "st(1)");
  return r;
}
inline Extended HardwareFyl2x(Extended y, Extended x) { return HardwareFyl2x(y, HardwarePreparedLog2(x)); }
// 2^x - 1, F2XM1; 0 <= x <= 0.5 here (the instruction allows -1..1).
inline Extended HardwareF2xm1(Extended x) {
  asm volatile("f2xm1" : "+t"(x));
  return x;
}

// --- Stores and singles ----------------------------------------------------------------------------

// x rounded to single, FSTP m32: nearest, ties to even; below the normal range rounded once to
// a subnormal or zero; a magnitude of (2 - 2^-24) * 2^127 or more gives infinity and the overflow
// flag. Volatile, so that a later FailureFlags() sees its flags.
inline float StoreSingle(Extended x) {
  float r;
  asm volatile("fstps %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
// x + s rounded to 64 bits, then to single: FADD m32 (or FLD m32 and FADD, as the compiler makes
// it: the same for every s but a signaling NaN, which the callers never give), FSTP m32.
inline float AddAndStoreSingle(Extended x, float s) { return StoreSingle(x + FromSingle(s)); }
// x rounded to double, FSTP m64, likewise.
inline double StoreDouble(Extended x) {
  double r;
  asm volatile("fstpl %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
// A double rounded to single: FLD m64 (exact), FSTP m32.
inline float DoubleToSingle(double d) { return StoreSingle(FromDouble(d)); }
// A 32-bit whole number rounded to single: FILD m32 (exact), FSTP m32.
inline float SingleFromInt32(std::int32_t v) { return StoreSingle(static_cast<Extended>(v)); }
// n + 1 formed in Extended (exact for every single) and rounded to single: the index step.
inline float StepSingle(float n) { return StoreSingle(AddOne(FromSingle(n))); }

// The smallest magnitude that rounds to 2^128 when stored as a single: the largest single,
// (2 - 2^-23) * 2^127, plus half its unit in the last place, 2^104. A tie, and the largest
// single's significand is odd, so ties go up: (2 - 2^-24) * 2^127, about 3.40282357E+38.
// Exact in Extended (25 significant bits).
inline constexpr Extended kSingleStoreLimit = 0x1.ffffffp+127L;
// Whether StoreSingle(x) gives a finite single: |x| < kSingleStoreLimit (false for NaN).
inline bool FitsSingle(Extended x) { return Abs(x) < kSingleStoreLimit; }

// --- The decimal scaling --------------------------------------------------------------------------

// n * 10^scale: n (exact) times the factor of each nonzero octal digit of |scale| from
// kTenPowerFactors, lowest digit first, each product rounded to 64 bits, under the run's settings
// whatever the caller's. Precondition: -346 <= scale <= 314.
Extended ScaleDecimal(std::uint64_t n, int scale);

// The rest of the decimal conversion: x = ScaleDecimal(n, scale); overflow when |x| >= 2^1024 -
// 2^970 (it would round to infinity in double); else x rounded to double, given the sign, and
// overflow when its magnitude is (2 - 2^-24) * 2^127 or more; else rounded to single.
// Preconditions: 10^17 <= n < 10^18; -346 <= scale <= 314.
DecimalConversion DecimalToSingle(bool negative, std::uint64_t n, int scale);

}  // namespace torvek::arith::x87
