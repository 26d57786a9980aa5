// The power A^n of the series term.
//
// Power(base, exponent) follows the x87 computation 2^(n * log2 |A|): FYL2X, a range rule on
// |y| >= 32767.5, the split of y into an integer and a fraction of at most one half, F2XM1 on the
// fraction's magnitude, FSCALE by the integer. A negative base needs an integral exponent below
// 2^64 in magnitude; zero to a negative power has no value. Case table:
//   base \ exponent   nonzero                          zero
//   nonzero           main computation                 1
//   zero              >0: +0; <0: error 5              1
// The result is returned at full Extended precision and is always finite. Errors: 5 ("Illegal
// function call") for no real value, 6 ("Overflow") for a magnitude beyond the Extended range,
// both raised at run::Site::Power. The run's control word is the same on return, and no fault
// flag is left standing (the precision flag may be: it is no fault). Does not allocate.
#pragma once

#include "calc/extended.hpp"

namespace torvek::calc {

Extended Power(Extended base, Extended exponent);

// The main computation of Power for a positive base and a nonzero exponent, without its checks,
// for the summation loop's fast pass: steps 3, 5, 6 and 7, under the run's settings (the caller's
// precondition), with the scaling made also for i = 0, where it is exact. Whenever it leaves the
// overflow flag clear, the value is Power(base, exponent) bit for bit:
//  - |y| < 32767.5: the same instructions on the same values as Power; Power raises 6 exactly
//    when the scaling overflows, and then the flag is set.
//  - y >= 32767.5: i >= 32768 and r >= 2^-0.5, so the scaling overflows (Power raises 6).
//  - y <= -32767.5: i <= -32768 and r <= 2^0.5, so r * 2^i <= 2^-32767.5, far below half the
//    smallest subnormal 2^-16446: the scaling gives +0, as Power's range rule does.
// A caller that finds the overflow flag set throws the value away and calls Power.
inline Extended PowerOfPositiveUnchecked(Extended base, Extended exponent) {
  const Extended y = Fyl2x(exponent, base);
  const Extended i = Frndint(y);
  const Extended f = Subtract(y, i);
  Extended r = AddOne(F2xm1(Abs(f)));
  if (IsNegative(f)) r = Reciprocal(r);
  return Fscale(r, i);
}

}  // namespace torvek::calc
