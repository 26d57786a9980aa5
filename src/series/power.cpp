// Power(base, exponent): the case table, then 2^(n * log2 |A|) step by step. Each step is named
// by what it does; the preconditions of each are asserted.
#include "series/power.hpp"

#include <cassert>
#include <cstdint>

#include "endings/ending.hpp"

namespace torvek::series::summation {
namespace {

using namespace arith;

[[noreturn]] void PowerError(endings::ErrorNumber number) { endings::RaiseError(number, endings::Site::Power); }

}  // namespace

Extended Power(const PowerBase& base, Extended exponent) {
  assert(IsFinite(base.value()) && IsFinite(exponent));

  // The case table. Any base to the power zero is 1 (0^0 included); zero to a positive power is
  // +0, to a negative power it has no value.
  if (IsZero(exponent)) return FromUint64(1);
  if (base.is_zero()) {
    if (IsPositive(exponent)) return FromUint64(0);
    PowerError(endings::kIllegalFunctionCall);
  }

  // The power's settings (precision 64 bits, nearest, every exception masked: the steps make
  // their own checks), given back with the failure flags cleared on every way out, so that a
  // raised error leaves the caller's settings in force too.
  RunSettingsScope settings;
  CompleteHere(exponent);

  // A negative base needs an integral exponent below 2^64 in magnitude; go on with |A| and
  // remember whether the result changes sign.
  bool negate = false;
  if (base.is_negative()) {
    const IntegralTest test = TestIntegral(exponent);
    if (!test.integral) PowerError(endings::kIllegalFunctionCall);
    negate = test.odd;
  }
  assert(IsPositive(base.magnitude()));

  // y := n * log2(|A|), one FYL2X. Finite: |n| and |log2 |A|| are both finite.
  const Extended y = Fyl2x(exponent, base.log2_magnitude());
  assert(IsFinite(y));

  // The range rule. Far below the range the result is +0 (no sign applied, even for a negative
  // base); far above it is an overflow.
  if (NotLess(Abs(y), RangeBound())) {
    if (IsNegative(y)) return FromUint64(0);
    PowerError(endings::kOverflow);
  }

  // The split: i := y rounded to the nearest integer (ties to even), f := y - i, |f| <= 0.5.
  // The subtraction is exact: y and i are both multiples of y's unit in the last place, and so
  // is f, whose magnitude is at most 0.5 <= |y| when f is nonzero.
  const Extended i = RoundToInteger(y);
  const Extended f = Subtract(y, i);
  assert(NotLess(FromBits({0x8000000000000000u, kExtendedBias - 1}), Abs(f)));

  // The fraction's power: r := (2^|f| - 1) + 1, F2XM1 (defined on 0..0.5 here) and one rounded
  // addition; for f < 0, r := 1 / r. Now 2^-0.5 <= r <= 2^0.5.
  Extended r = AddOne(F2xm1(Abs(f)));
  if (IsNegative(f)) r = Reciprocal(r);

  // The scaling: r := r * 2^i, exact (FSCALE), unless it leaves the range: beyond the largest
  // finite Extended, (2 - 2^-63) * 2^16383, the overflow gives infinity and the power raises 6;
  // below the range the result becomes a subnormal or zero without error.
  if (!IsZero(i)) {
    r = Scale(r, i);
    if (IsInfinite(r)) PowerError(endings::kOverflow);
  }

  // An odd power of a negative base is negative.
  if (negate) r = Negate(r);

  // r is complete before the scope restores the settings and clears the flags.
  CompleteHere(r);
  return r;
}

}  // namespace torvek::series::summation
