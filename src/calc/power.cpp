// Power(base, exponent): the case table, then 2^(n * log2 |A|) step by step. Each step is named
// by what it does; the preconditions of each are asserted.
#include "calc/power.hpp"

#include <cassert>
#include <cstdint>

#include "run/ending.hpp"

namespace torvek::calc {
namespace {

using namespace arith;

// The range rule's bound on |y|: 65535 / 2. Beyond it 2^y is far outside the Extended range
// (2^±16384 at most), so the result is decided without computing it. Exact: 17 bits.
const Extended kRangeBound = FromBits({0xFFFF000000000000u, kExtendedBias + 14});

[[noreturn]] void PowerError(run::ErrorNumber number) { run::RaiseError(number, run::Site::Power); }

// The test on a negative base: the exponent must be an integer of magnitude below 2^64.
// Returns whether it is odd; raises error 5 otherwise.
bool IntegralExponentIsOdd(Extended exponent) {
  const ExtendedBits bits = ToBits(exponent);
  // Unbiased binary exponent e: the magnitude lies in [2^e, 2^(e+1)). Below 0 the magnitude is
  // below 1 (a nonzero fraction, subnormals included); from 64 on it is 2^64 or more.
  const int e = (bits.sign_exponent & 0x7FFF) - kExtendedBias;
  if (e < 0 || e > 63) PowerError(run::kIllegalFunctionCall);
  // A finite nonzero Extended has its integer bit (bit 63) set: an unnormal is no value of this
  // program.
  assert((bits.significand >> 63) == 1);
  // The units bit stands at bit 63 - e; the bits below it are the fraction.
  const int units = 63 - e;
  const std::uint64_t fraction = units == 0 ? 0 : bits.significand & ((std::uint64_t{1} << units) - 1);
  if (fraction != 0) PowerError(run::kIllegalFunctionCall);
  return ((bits.significand >> units) & 1) != 0;
}

}  // namespace

Extended Power(const PowerBase& base, Extended exponent) {
  assert(IsFinite(base.value()) && IsFinite(exponent));

  // The case table. Any base to the power zero is 1 (0^0 included); zero to a positive power is
  // +0, to a negative power it has no value.
  if (IsZero(exponent)) return FromUint64(1);
  if (base.is_zero()) {
    if (IsPositive(exponent)) return FromUint64(0);
    PowerError(run::kIllegalFunctionCall);
  }

  // The power's settings (precision 64 bits, nearest, every exception masked: the steps make
  // their own checks), given back with the failure flags cleared on every way out, so that a
  // raised error leaves the caller's settings in force too.
  RunSettingsScope settings;
  Settle(exponent);

  // A negative base needs an integral exponent below 2^64 in magnitude; go on with |A| and
  // remember whether the result changes sign.
  const bool negate = base.is_negative() && IntegralExponentIsOdd(exponent);
  assert(IsPositive(base.magnitude()));

  // y := n * log2(|A|), one FYL2X. Finite: |n| and |log2 |A|| are both finite.
  const Extended y = Fyl2x(exponent, base.log2_magnitude());
  assert(IsFinite(y));

  // The range rule. Far below the range the result is +0 (no sign applied, even for a negative
  // base); far above it is an overflow.
  if (NotLess(Abs(y), kRangeBound)) {
    if (IsNegative(y)) return FromUint64(0);
    PowerError(run::kOverflow);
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
    if (IsInfinite(r)) PowerError(run::kOverflow);
  }

  // An odd power of a negative base is negative.
  if (negate) r = Negate(r);

  // r is complete before the scope restores the settings and clears the flags.
  Settle(r);
  return r;
}

}  // namespace torvek::calc
