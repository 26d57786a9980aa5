// The power A^n of the series term.
//
// Power(base, exponent) computes 2^(n * log2 |A|) in Extended: FYL2X, a range rule on
// |y| >= 32767.5, the split of y into an integer and a fraction of at most one half, F2XM1 on the
// fraction's magnitude (and a reciprocal for a negative fraction), FSCALE by the integer. A
// negative base needs an integral exponent below 2^64 in magnitude; zero to a negative power has
// no value. Case table:
//   base \ exponent   nonzero                          zero
//   nonzero           main computation                 1
//   zero              >0: +0; <0: error 5              1
// The result is returned at full Extended precision and is always finite. Errors: 5 ("Illegal
// function call") for no real value, 6 ("Overflow") for a magnitude beyond the Extended range,
// both raised at run::Site::Power. The caller's floating-point settings are the same on return,
// and no failure flag is left standing. Does not allocate.
//
// The base of a run is fixed, so it is prepared once (PowerBase): the log2 of its magnitude is
// the part of FYL2X that the software backend can compute ahead.
#pragma once

#include <optional>

#include "arith/extended.hpp"

namespace torvek::calc {

using arith::Extended;

class PowerBase {
 public:
  explicit PowerBase(Extended base)
      : base_(base),
        magnitude_(arith::Abs(base)),
        log2_magnitude_(arith::IsZero(base) ? std::nullopt : std::optional(arith::PreparedLog2(magnitude_))) {}

  Extended value() const { return base_; }
  Extended magnitude() const { return magnitude_; }
  bool is_zero() const { return !log2_magnitude_.has_value(); }
  bool is_negative() const { return arith::IsNegative(base_); }
  // FYL2X's operand |A|; the base is not zero.
  const arith::PreparedLog2& log2_magnitude() const { return *log2_magnitude_; }

 private:
  Extended base_;
  Extended magnitude_;
  std::optional<arith::PreparedLog2> log2_magnitude_;  // empty for a zero base
};

Extended Power(const PowerBase& base, Extended exponent);
inline Extended Power(Extended base, Extended exponent) { return Power(PowerBase(base), exponent); }

// The main computation of Power for a positive base and a nonzero exponent, without its checks,
// for the summation loop's fast pass: the product, the split, the fraction's power and the
// scaling, under the run's settings (the caller's precondition), with the scaling made also for
// i = 0, where it is exact. Whenever it leaves the failure flags clear, the value is
// Power(base, exponent) bit for bit:
//  - |y| < 32767.5: the same operations on the same values as Power; Power raises 6 exactly
//    when the scaling overflows, and then the overflow flag is set.
//  - y >= 32767.5: i >= 32768 and r >= 2^-0.5, so the scaling overflows (Power raises 6).
//  - y <= -32767.5: i <= -32768 and r <= 2^0.5, so r * 2^i <= 2^-32767.5, far below half the
//    smallest subnormal 2^-16446: the scaling gives +0, as Power's range rule does.
// A caller that finds a failure flag set throws the value away and calls Power.
inline Extended PowerOfPositiveUnchecked(const PowerBase& base, Extended exponent) {
  const Extended y = arith::Fyl2x(exponent, base.log2_magnitude());
  const Extended i = arith::RoundToInteger(y);
  const Extended f = arith::Subtract(y, i);
  Extended r = arith::AddOne(arith::F2xm1(arith::Abs(f)));
  if (arith::IsNegative(f)) r = arith::Reciprocal(r);
  return arith::Scale(r, i);
}

}  // namespace torvek::calc
