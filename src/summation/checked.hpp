// The checked arithmetic of a pass: each operation of the term and the store into Sum, with the
// run-time error it raises when its result leaves the range.
//
// CheckedMul and CheckedAdd round to a 64-bit significand; a result beyond the Extended range
// raises error 6 at the site the caller names. With finite operands, "beyond the range" is
// exactly "the result is infinite": round to nearest takes every overflow to infinity.
// CheckedStoreSingle rounds to single and raises error 6 when the magnitude is (2 - 2^-24) *
// 2^127 or more, so that it would round to 2^128; values below the normal range become subnormals
// or zero without error. Each costs the operation, one compare and a branch that a run that goes
// on never takes.
#pragma once

#include "arith/extended.hpp"
#include "endings/ending.hpp"

namespace torvek::summation {

using arith::Extended;

// Raises error 6 at `site`. Out of line and cold.
[[noreturn]] void RaiseOverflow(endings::Site site);

inline Extended CheckedMul(Extended a, Extended b, endings::Site site) {
  const Extended r = arith::Multiply(a, b);
  if (__builtin_expect(arith::IsInfinite(r), 0)) RaiseOverflow(site);
  return r;
}
inline Extended CheckedAdd(Extended a, Extended b, endings::Site site) {
  const Extended r = arith::Add(a, b);
  if (__builtin_expect(arith::IsInfinite(r), 0)) RaiseOverflow(site);
  return r;
}
inline float CheckedStoreSingle(Extended x, endings::Site site) {
  if (__builtin_expect(!arith::FitsSingle(x), 0)) RaiseOverflow(site);
  return arith::StoreSingle(x);
}

}  // namespace torvek::summation
