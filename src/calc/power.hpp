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
// both raised at run::Site::Power. The run's FPU settings are the same on return.
#pragma once

#include "calc/extended.hpp"

namespace torvek::calc {

Extended Power(Extended base, Extended exponent);

}  // namespace torvek::calc
