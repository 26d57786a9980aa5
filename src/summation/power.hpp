// The power A^n of the series term, written once: one sequence of steps, carried out either
// checked (Power) or fast (FastPower).
//
// Power(base, exponent) computes 2^(n * log2 |A|) in Extended: FYL2X, a range rule on
// |y| >= 32767.5, the split of y into an integer and a fraction of at most one half, F2XM1 on the
// fraction's magnitude (and a reciprocal for a negative fraction), FSCALE by the integer (these
// last steps one operation of the arithmetic, TwoToThe). A
// negative base needs an integral exponent below 2^64 in magnitude; zero to a negative power has
// no value. Case table:
//   base \ exponent   nonzero                          zero
//   nonzero           main computation                 1
//   zero              >0: +0; <0: error 5              1
// The result is returned at full Extended precision and is always finite. Errors: 5 ("Illegal
// function call") for no real value, 6 ("Overflow") for a magnitude beyond the Extended range,
// both raised at endings::Site::Power. The caller's floating-point settings are the same on return,
// and no failure flag is left standing. Does not allocate.
//
// FastPower(base, n) takes the same steps on the loop's single n and raises nothing: where Power
// raises 5 it returns `usable` false, where Power raises 6 it leaves the overflow flag standing;
// otherwise its value is Power's, bit for bit. It needs the run's settings in force (a
// RunSettingsScope of the caller) and leaves the failure flags to the caller. The two differ only
// in their Steps policy (CheckedSteps, FastSteps): what a step does when it finds no value,
// whether the power holds settings of its own, and whether the overflow is tested on the result
// or left to the flag.
//
// The base of a run is fixed, so it is prepared once (PowerBase): the log2 of its magnitude is
// the part of FYL2X that the software backend can compute ahead.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>

#include "arith/extended.hpp"
#include "endings/ending.hpp"

namespace torvek::summation {

using arith::Extended;

class PowerBase {
 public:
  explicit PowerBase(Extended base)
      : negative_(arith::IsNegative(base)),
        log2_magnitude_(arith::IsZero(base) ? std::nullopt : std::optional(arith::PreparedLog2(arith::Abs(base)))) {
    assert(arith::IsFinite(base));
  }

  bool is_zero() const { return !log2_magnitude_.has_value(); }
  bool is_negative() const { return negative_; }
  // FYL2X's operand |A|; the base is not zero.
  const arith::PreparedLog2& log2_magnitude() const {
    assert(log2_magnitude_.has_value());
    return *log2_magnitude_;
  }

 private:
  bool negative_;  // read in every pass: a plain value, not the base (arith/extended.hpp, Memory)
  std::optional<arith::PreparedLog2> log2_magnitude_;  // empty for a zero base
};

// The range rule's bound on |y|: 65535 / 2. Beyond it 2^y is far outside the Extended range
// (2^+-16384 at most). Exact: 17 bits.
inline Extended RangeBound() { return arith::FromBits({0xFFFF000000000000u, arith::kExtendedBias + 14}); }

// --- The exponent ---------------------------------------------------------------------------------
// The steps read the exponent as an Extended (the power as defined) or as a single (the loop's n,
// read on its own bits and widened only for FYL2X: arith/extended.hpp, Memory).

// Whether an exponent is an integer of magnitude below 2^64 (what a negative base needs), and
// whether it is odd.
struct IntegralTest {
  bool integral = false;
  bool odd = false;
};

// An exponent's magnitude as significand * 2^(e - 63), the significand's integer bit at bit 63:
// the form in which the integral test reads either format.
struct ExponentParts {
  int e = 0;  // the unbiased binary exponent: the magnitude lies in [2^e, 2^(e+1))
  std::uint64_t significand = 0;
};

// The integral test: the bits below the units bit are the fraction, and the units bit the parity.
inline IntegralTest TestIntegral(ExponentParts parts) {
  // Below 0 the magnitude is below 1 (a nonzero fraction, subnormals included); from 64 on it is
  // 2^64 or more.
  if (parts.e < 0 || parts.e > 63) return {};
  // The units bit stands at bit 63 - e.
  const int units = 63 - parts.e;
  const std::uint64_t fraction = units == 0 ? 0 : parts.significand & ((std::uint64_t{1} << units) - 1);
  if (fraction != 0) return {};
  return {true, ((parts.significand >> units) & 1) != 0};
}

// An Extended's parts. (A finite nonzero Extended has its integer bit set: an unnormal is no value
// of this program; a subnormal reads with e < 0.)
inline ExponentParts PartsOf(Extended exponent) {
  const arith::ExtendedBits bits = arith::ToBits(exponent);
  return {(bits.sign_exponent & 0x7FFF) - arith::kExtendedBias, bits.significand};
}
// A single's parts, those of the single widened: a normal single is s * 2^(e - 23) with the 24-bit
// significand s = 2^23 + the stored bits, which widening moves up to bit 63. A zero or subnormal
// single reads with e < 0, as its magnitude is below 1: all the test needs of it.
inline ExponentParts PartsOf(float n) {
  const arith::SingleFields fields = arith::FieldsOf(n);
  const std::uint64_t s = fields.fraction | arith::SingleFields::kHiddenBit;
  return {fields.biased - arith::SingleFields::kBias, s << 40};
}

inline bool IsZeroExponent(Extended exponent) { return arith::IsZero(exponent); }
inline bool IsZeroExponent(float n) { return arith::SingleIsZero(n); }
inline Extended Widened(Extended exponent) { return exponent; }
inline Extended Widened(float n) { return arith::FromSingle(n); }

// --- The two ways of carrying out the steps -------------------------------------------------------

// Checked: a step that finds no value raises the run's error at Site::Power. The power holds its
// own settings (precision 64 bits, nearest, every exception masked: the steps make their own
// checks), given back with the failure flags cleared on every way out, so that a raised error
// leaves the caller's settings in force too; the values that cross the settings' edges are made
// complete there.
struct CheckedSteps {
  using Result = Extended;
  static constexpr bool kZeroBase = true;
  using Settings = arith::RunSettingsScope;
  static void AtSettingsEdge(Extended& x) { arith::CompleteHere(x); }
  static Result Value(Extended r) { return r; }
  [[noreturn]] static Result Fail(endings::ErrorNumber number);
  static bool Overflowed(Extended r) { return arith::IsInfinite(r); }
};

// Fast: nothing is raised. A step that finds no value gives a result that is not `usable`, and
// the caller makes that power again checked, which raises; an overflow is left to the overflow
// flag. The caller's settings are in force. A zero base is not taken (HasFastPower): its powers
// need none of the computation and are made checked, and without its case the fast steps are
// the short code that the compiler makes inline whole.
struct FastResult {
  Extended value;
  bool usable;  // false: Power raises for this exponent; `value` means nothing
};
struct FastSteps {
  using Result = FastResult;
  static constexpr bool kZeroBase = false;
  struct Settings {};
  static void AtSettingsEdge(Extended&) {}
  static Result Value(Extended r) { return {r, true}; }
  static Result Fail(endings::ErrorNumber) { return {arith::FromUint64(0), false}; }
  static bool Overflowed(Extended) { return false; }
};

// The steps, for a finite base and a finite exponent.
template <typename Steps, typename Exponent>
[[gnu::always_inline]] inline typename Steps::Result PowerSteps(const PowerBase& base, Exponent n) {
  using namespace arith;

  // The case table. Any base to the power zero is 1 (0^0 included); zero to a positive power is
  // +0, to a negative power it has no value.
  if (IsZeroExponent(n)) return Steps::Value(FromUint64(1));
  if constexpr (Steps::kZeroBase) {
    if (base.is_zero()) {
      if (IsPositive(Widened(n))) return Steps::Value(FromUint64(0));
      return Steps::Fail(endings::kIllegalFunctionCall);
    }
  }

  [[maybe_unused]] const typename Steps::Settings settings;

  // A negative base needs an integral exponent below 2^64 in magnitude; go on with |A| and
  // remember whether the result changes sign.
  bool negate = false;
  if (base.is_negative()) {
    const IntegralTest test = TestIntegral(PartsOf(n));
    if (!test.integral) return Steps::Fail(endings::kIllegalFunctionCall);
    negate = test.odd;
  }

  // y := n * log2(|A|), one FYL2X. Finite: |n| and |log2 |A|| are both finite.
  Extended exponent = Widened(n);
  Steps::AtSettingsEdge(exponent);
  const Extended y = Fyl2x(exponent, base.log2_magnitude());
  assert(IsFinite(y));

  // The range rule: for |y| >= 32767.5 the power is an overflow above and +0 below, with no sign
  // even for a negative base. It needs no step of its own but for that sign (below, at the
  // negation): the scaling gives both results, since i then lies beyond +-32768 and r * 2^i is
  // far outside the Extended range, an overflow above and a zero below.

  // 2^y (arith/extended.hpp, TwoToThe): the split, i := y rounded to the nearest integer (ties
  // to even) and f := y - i, exact, |f| <= 0.5; the fraction's power, r := (2^|f| - 1) + 1,
  // F2XM1 (defined on 0..0.5 here) and one rounded addition, and for f < 0, r := 1 / r, so that
  // 2^-0.5 <= r <= 2^0.5; the scaling, r := r * 2^i, exact (FSCALE; for i = 0 it is r itself),
  // unless it leaves the range: beyond the largest finite Extended, (2 - 2^-63) * 2^16383, the
  // overflow gives infinity and the power raises 6; below the range the result becomes a
  // subnormal or zero without error.
  Extended r = TwoToThe(y);
  if (Steps::Overflowed(r)) return Steps::Fail(endings::kOverflow);

  // An odd power of a negative base is negative, a zero from the scaling too, but not the range
  // rule's +0 (y <= -32767.5).
  if (negate && !NotLess(Negate(RangeBound()), y)) r = Negate(r);

  Steps::AtSettingsEdge(r);
  return Steps::Value(r);
}

// The power as defined (CheckedSteps). Out of line: power.cpp.
Extended Power(const PowerBase& base, Extended exponent);
inline Extended Power(Extended base, Extended exponent) { return Power(PowerBase(base), exponent); }

// The same steps on the loop's single n (FastSteps), for a base that HasFastPower: any but zero.
inline bool HasFastPower(const PowerBase& base) { return !base.is_zero(); }
inline FastResult FastPower(const PowerBase& base, float n) {
  assert(HasFastPower(base));
  return PowerSteps<FastSteps>(base, n);
}

}  // namespace torvek::summation
