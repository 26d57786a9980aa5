// Every operation on the 80-bit extended format, in one place.
//
// `Extended` is the x87 double-extended format (sign, 15-bit exponent biased by 16383, 64-bit
// significand with an explicit integer bit): `long double` under GCC on x86-64. The functions
// below are the only ones in the program that compute with it, so that a portable software
// backend could take their place. The run's settings are precision 64 bits and round to nearest,
// ties to even, with every x87 exception masked: faults are found by explicit checks on the
// results (an infinite product or sum, a store beyond the single range), never by traps.
// None of these functions allocate.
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
// exceptions masked (bits 0..5 set). The masks differ from a trapping setup on purpose; see above.
inline constexpr std::uint16_t kRunControlWord = 0x037F;

// Loads kRunControlWord into the FPU and clears the status flags.
void SetArithmeticSettings();
// The FPU control word now in force.
std::uint16_t CurrentControlWord();

// Exact widening of a single.
inline Extended Widen(float x) { return static_cast<Extended>(x); }

// a * b and a + b rounded to a 64-bit significand; a result beyond the Extended range raises
// run-time error 6 at `site`.
Extended CheckedMul(Extended a, Extended b, run::Site site);
Extended CheckedAdd(Extended a, Extended b, run::Site site);

// x rounded to single (nearest, ties to even). Raises error 6 at `site` when the magnitude is
// (2 - 2^-24) * 2^127 or more, so that it would round to 2^128; values below the normal range
// become subnormals or zero without error.
float CheckedStoreSingle(Extended x, run::Site site);

// The x87 primitives the power is made of, each one instruction at the run's precision.
Extended Fyl2x(Extended y, Extended x);  // y * log2(x), FYL2X; x > 0
Extended F2xm1(Extended x);              // 2^x - 1, F2XM1; 0 <= x <= 0.5
Extended Fscale(Extended x, Extended i); // x * 2^trunc(i), FSCALE; exact
Extended Frndint(Extended x);            // x rounded to an integer, ties to even, FRNDINT

}  // namespace torvek::calc
