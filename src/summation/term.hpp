// The term of a pass, (A^n * B) + C, and the new Sum it gives: each the checked way, which raises
// the run-time error of the operation that fails, and the fast way, which checks nothing and
// leaves the failure flags to tell.
//
// Contract:
//  - CheckedTerm and CheckedSum are the pass as the program defines it: the power (errors 5 and
//    6 at Site::Power), the product with B (6 at MultiplyB), the sum with C (6 at AddC), the sum
//    with Sum (6 at AddSum) and the store into Sum (6 at StoreSum).
//  - FastTerm gives CheckedTerm's value bit for bit whenever it returns `usable` and no failure
//    flag was raised while it ran; otherwise the caller throws the value away and makes the pass
//    the checked way, which then raises. FastSum likewise for CheckedSum. Neither raises.
//    FastTerm takes a base that HasFastPower (any but zero: a zero base's terms are made checked).
//  - Every function here needs the run's settings in force (a RunSettingsScope of the caller).
#pragma once

#include "arith/extended.hpp"
#include "summation/checked.hpp"
#include "summation/power.hpp"
#include "summation/variables.hpp"

namespace torvek::summation {

// The coefficients of every term of a run, widened once: the base prepared for its powers.
struct Coefficients {
  explicit Coefficients(const SeriesVariables& vars)
      : base(arith::FromSingle(vars.A)), B(arith::FromSingle(vars.B)), C(arith::FromSingle(vars.C)) {}

  PowerBase base;
  Extended B;
  Extended C;
};

inline Extended CheckedTerm(const Coefficients& c, float n) {
  const Extended power = Power(c.base, arith::FromSingle(n));
  return CheckedAdd(CheckedMul(power, c.B, endings::Site::MultiplyB), c.C, endings::Site::AddC);
}

inline float CheckedSum(Extended term, float sum) {
  return CheckedStoreSingle(CheckedAdd(term, arith::FromSingle(sum), endings::Site::AddSum), endings::Site::StoreSum);
}

inline FastResult FastTerm(const Coefficients& c, float n) {
  const FastResult power = FastPower(c.base, n);
  return {arith::MultiplyThenAdd(power.value, c.B, c.C), power.usable};
}

inline float FastSum(Extended term, float sum) { return arith::AddAndStoreSingle(term, sum); }

}  // namespace torvek::summation
