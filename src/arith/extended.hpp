// The arithmetic layer: every Extended value and every operation the program makes on one.
//
// Extended is the x87 80-bit double-extended format (sign, 15-bit exponent biased by 16383,
// 64-bit significand with an explicit integer bit). Every intermediate value of the program (a
// loaded single, the power, each product and sum, the decimal scaling) is an Extended; only a
// store rounds to single. Nothing outside this folder uses `long double`, x87 instructions,
// <cfenv> or conversions between floating-point formats for the program's values: the program
// computes only through the names below.
//
// Two backends give the same names, chosen when the build is configured
// (-DTORVEK_ARITHMETIC=x87|soft):
//   x87   arith/x87/: the processor's own instructions, and FYL2X and F2XM1 correctly rounded in
//         x87 arithmetic (or, configured with -DTORVEK_X87_TRANSCENDENTALS=hardware, the
//         processor's own FYL2X and F2XM1); x86 only (x86-64 and 32-bit x86).
//   soft  arith/soft/: portable arithmetic on the 80 bits: integer operations, and, where doubles
//         and floats round once, fast paths in binary64 (IEEE double) arithmetic for F2XM1, the
//         reciprocal and the power's 2^y (soft/binary64.hpp) and one binary32 addition for the
//         index step, with the integer paths behind them; no x87 instruction; every target.
//
// Contract, for both backends:
//  - Values. Every operation takes and gives the x87 format's values, subnormals included, and
//    an operation that overflows gives an infinity (its failure flag set) rather than trapping.
//  - Rounding. Add, Subtract, Multiply, AddOne, Reciprocal, RoundToInteger, Scale, the decimal
//    scaling and the stores round to nearest, ties to even, at the precision of their result
//    (64 bits for Extended), exactly as the x87 does at precision control 64 bits. The soft
//    backend gives these bit for bit as the x87 does (the conformance suite checks it).
//  - Composites. TwoToThe, MultiplyThenAdd and AddAndStoreSingle are each a fixed sequence of the
//    operations here, named once so that a backend may make the whole sequence on values it keeps
//    unpacked between its steps; each gives the result and the flags of its sequence, bit for bit,
//    and the x87 makes it with the sequence's own instructions. TwoToThe(y), for finite y, is the
//    power's step after FYL2X: i := RoundToInteger(y), f := Subtract(y, i) (exact, |f| <= 1/2),
//    r := AddOne(F2xm1(Abs(f))), r := Reciprocal(r) when IsNegative(f), and Scale(r, i).
//  - FYL2X and F2XM1. Both backends round n * log2(x) and 2^f - 1 once, correctly, in every case,
//    so every build gives the same bits on every computer (kCorrectTranscendentals). The one
//    exception is an x87 build configured to use the processor's FYL2X and F2XM1 instructions:
//    those are within one unit in the last place, usually but not always the correctly rounded
//    value, and not the same one on every processor.
//  - Settings. No result depends on a caller's floating-point modes. The x87 computes under the
//    run's control word (64-bit precision, nearest, every exception masked): EstablishRunSettings
//    sets it at the start of the run, and every computation of the program (the summation loop,
//    the power, the decimal conversion) holds a RunSettingsScope, which loads it for the scope
//    and gives the caller's back. The soft backend has no modes of its own; its binary64 and
//    binary32 paths compute only while the processor rounds to nearest, as a RunSettingsScope
//    reads when it begins (each operation reads it outside a scope), and decline otherwise, so
//    that a caller's mode reaches no result. Within a scope the program changes no mode.
//  - Failure flags. Each thread has sticky failure flags, as the x87 status word is: an operation
//    whose result is no finite rounded value of its operands (an invalid operation, a division by
//    zero, an overflow) sets one, and FailureFlags() is nonzero until ClearFailureFlags(). Many
//    unchecked operations can thus be checked with one look. Nothing here raises a run-time error:
//    the layers above decide what a failure means.
//  - Batches. On the x87 a look at the flags (FNSTSW) waits until every operation before it has
//    finished, so the work on its two sides cannot overlap. A caller that checks unchecked
//    computations by the flags makes kUncheckedBatch of them (each a power and the few operations
//    around it) between two looks: fewer would pay that pause often, more would save little and
//    lengthen the work made again after a batch that raised a flag. The software backend's look
//    is a load of one word; the same batch suits it.
//  - Memory. An Extended in memory takes ten bytes, and on the x87 its store and load cost more
//    than those of a single or a double; a store reloaded at once is not forwarded. Code that
//    repeats operations keeps what changes from one round to the next as singles, reads a
//    single's facts from its own bits (single.hpp) rather than from its widened value's, keeps
//    the facts of a fixed Extended (its sign, say) as plain values, and takes an Extended result
//    out of a loop once, after it.
//  - Speed. The operations a loop repeats are inline; nothing here allocates.
//  - Waits. Nothing in torvek::arith waits for a key or any other input; the web build relies on
//    that and leaves the whole namespace out of Asyncify's instrumentation (cmake/web.cmake).
//
// A build with -ffast-math or any of its parts that change results (finite-math-only,
// associative or reciprocal math, no signed zeros, no trapping math) is refused below: they
// would let the compiler fold, reorder or drop the very roundings and checks this layer exists
// to make.
#pragma once

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) ||             \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__) || \
    defined(__NO_TRAPPING_MATH__) || (defined(__GCC_IEC_559) && __GCC_IEC_559 < 2)
#error \
    "torvek's arithmetic needs IEEE 754 semantics: build without -ffast-math and its parts (-ffinite-math-only, -fassociative-math, -freciprocal-math, -fno-signed-zeros, -fno-trapping-math, -funsafe-math-optimizations)"
#endif

#include "arith/extended_bits.hpp"
#include "arith/single.hpp"
#include "arith/ten_powers.hpp"

#if defined(TORVEK_ARITHMETIC_SOFT) && TORVEK_ARITHMETIC_SOFT
#include "arith/soft/soft_backend.hpp"
namespace torvek::arith {
namespace backend = soft;
inline constexpr const char* kBackendName = "soft";
}  // namespace torvek::arith
#else
#include "arith/x87/x87_backend.hpp"
namespace torvek::arith {
namespace backend = x87;
inline constexpr const char* kBackendName = x87::kCorrectTranscendentals ? "x87" : "x87 (hardware FYL2X, F2XM1)";
}  // namespace torvek::arith
#endif

namespace torvek::arith {

// The value type, and its 80 bits.
using backend::Extended;
using backend::FromBits;  // ExtendedBits -> Extended
using backend::ToBits;    // Extended -> ExtendedBits

// Settings and flags.
using backend::ClearFailureFlags;
using backend::CompleteHere;  // the value is complete here (the x87 keeps it before a settings change)
using backend::EstablishRunSettings;
using backend::FailureFlags;
using backend::RunSettingsScope;

// Unchecked computations between two looks at the failure flags (Batches, above).
inline constexpr int kUncheckedBatch = 64;

// Exact conversions into Extended.
using backend::FromSingle;  // a single
using backend::FromUint64;  // a 64-bit whole number, exact

// Classification and comparison: exact, no flags.
using backend::Abs;
using backend::IsFinite;
using backend::IsInfinite;
using backend::IsNaN;
using backend::IsNegative;  // x < 0: false for -0
using backend::IsPositive;
using backend::IsZero;
using backend::Negate;
using backend::NotLess;  // a >= b for ordered operands

// Arithmetic, each rounded once to 64 bits.
using backend::Add;
using backend::AddOne;
using backend::Multiply;
using backend::MultiplyThenAdd;  // Add(Multiply(a, b), c): two roundings, bit for bit and flag for flag
using backend::Reciprocal;       // 1 / x
using backend::RoundToInteger;   // nearest, ties to even (FRNDINT)
using backend::Scale;            // x * 2^trunc(i) (FSCALE)
using backend::Subtract;

// The power's two primitives: y * log2(x) for x > 0 (FYL2X), with x prepared once for many y;
// 2^x - 1 for 0 <= x <= 0.5 (F2XM1). kCorrectTranscendentals: both correctly rounded.
using backend::F2xm1;
using backend::Fyl2x;
using backend::kCorrectTranscendentals;
using backend::PreparedLog2;
// The power's 2^y: the split at the nearest integer, F2XM1 of the fraction's magnitude, AddOne,
// the reciprocal for a negative fraction, the scaling (Contract, TwoToThe).
using backend::TwoToThe;

// Stores to single, and the index step.
using backend::FitsSingle;       // StoreSingle(x) is finite: |x| < (2 - 2^-24) * 2^127
using backend::SingleFromInt32;  // a 32-bit whole number rounded to single
using backend::StepSingle;       // n + 1 formed in Extended, rounded to single
using backend::StoreSingle;      // rounded to single; infinity and the overflow flag beyond
// StoreSingle(Add(x, FromSingle(s))), bit for bit and flag for flag, for a single s that is no
// signaling NaN (for one, the x87's FADD m32 and FLD m32 with FADD pick different NaNs; the Sum
// a pass adds is a stored result, never one).
using backend::AddAndStoreSingle;

// The decimal conversion: N * 10^e with three roundings to 64 bits, then double, then single.
// DecimalConversion (arith/ten_powers.hpp) is what DecimalToSingle gives.
using backend::DecimalToSingle;
using backend::ScaleDecimal;

}  // namespace torvek::arith
