// The x87 backend of the arithmetic layer: the names arith/extended.hpp gives, made of the x87
// instructions (x87_extended.hpp) and of the correctly rounded FYL2X and F2XM1
// (correct_transcendentals.hpp).
//
// The power's two primitives are chosen when the build is configured
// (-DTORVEK_X87_TRANSCENDENTALS=correct|hardware):
//   correct   (the default) y * log2(x) and 2^f - 1 rounded once, correctly, in every case: the
//             same bits as the software backend on every computer.
//   hardware  the processor's FYL2X and F2XM1 instructions: within one unit in the last place,
//             but which neighbour they give depends on the processor (and emulators), so a run's
//             output may differ from computer to computer.
// Every other operation is the x87 instruction either way; the processor's instructions stay
// available under their own names (HardwareFyl2x, HardwareF2xm1) in both builds.
#pragma once

#include "arith/x87/correct_transcendentals.hpp"
#include "arith/x87/x87_extended.hpp"

namespace torvek::arith::x87 {

#if defined(TORVEK_X87_HARDWARE_TRANSCENDENTALS) && TORVEK_X87_HARDWARE_TRANSCENDENTALS
inline constexpr bool kCorrectTranscendentals = false;
using PreparedLog2 = HardwarePreparedLog2;
inline Extended Fyl2x(Extended y, const PreparedLog2& x) { return HardwareFyl2x(y, x); }
inline Extended F2xm1(Extended f) { return HardwareF2xm1(f); }
#else
inline constexpr bool kCorrectTranscendentals = true;
using PreparedLog2 = CorrectPreparedLog2;
inline Extended Fyl2x(Extended y, const PreparedLog2& x) { return CorrectFyl2x(y, x); }
inline Extended F2xm1(Extended f) { return CorrectF2xm1(f); }
#endif
inline Extended Fyl2x(Extended y, Extended x) { return Fyl2x(y, PreparedLog2(x)); }

// 2^y by the power's steps (arith/extended.hpp, TwoToThe), each the instruction it names: FRNDINT,
// FSUB, F2XM1 (the build's) on |f| after FABS, FLD1 and FADD, FDIVR for a negative fraction, and
// FSCALE. The split is exact: y and i are multiples of y's last place, and so is f, whose
// magnitude is at most 1/2 <= |y| when it is nonzero.
inline Extended TwoToThe(Extended y) {
  const Extended i = RoundToInteger(y);
  const Extended f = Subtract(y, i);
  Extended r = AddOne(F2xm1(Abs(f)));
  if (IsNegative(f)) r = Reciprocal(r);
  return Scale(r, i);
}

}  // namespace torvek::arith::x87
