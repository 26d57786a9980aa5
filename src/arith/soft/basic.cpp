// The special cases of the basic operations: the operands their inline fast paths decline
// (zeros, subnormals and pseudo-denormals, infinities, NaNs, encodings without value). Each
// function first settles the operands the x87 refuses (invalid), then NaNs, then infinities and
// zeros by the IEEE 754 tables, and hands finite operands to the same exact computation the
// fast path uses.
#include "arith/soft/basic.hpp"

namespace torvek::arith::soft::detail {
namespace {

constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

// An invalid operation: the default NaN, and the flag.
Extended Invalid() {
  RaiseFlags(kInvalidFlag);
  return DefaultNaN();
}

constexpr bool IsSignaling(Extended x) { return (x.significand & kQuietBit) == 0; }
constexpr Extended Quiet(Extended x) { return Extended{x.significand | kQuietBit, x.sign_exponent}; }

// The result of an operation with a NaN operand (and no unsupported one). A signaling NaN raises
// invalid. Of two NaNs a quiet one wins over a signaling one; of two of the same kind, the larger
// significand, and on equal significands the positive one (as the x87 chooses).
Extended PropagateNaN(Extended a, Extended b) {
  const bool a_nan = KindOf(a) == Kind::kNaN, b_nan = KindOf(b) == Kind::kNaN;
  assert(a_nan || b_nan);
  if ((a_nan && IsSignaling(a)) || (b_nan && IsSignaling(b))) RaiseFlags(kInvalidFlag);
  if (!b_nan) return Quiet(a);
  if (!a_nan) return Quiet(b);
  if (IsSignaling(a) != IsSignaling(b)) return IsSignaling(a) ? b : a;
  if (a.significand != b.significand) return Quiet(a.significand > b.significand ? a : b);
  return Quiet(SignOf(a) ? b : a);
}

// A finite nonzero value in its canonical encoding: a pseudo-denormal takes the field 1 that
// the x87 gives every result of that magnitude.
constexpr Extended Canonical(Extended x) {
  if (BiasedExponentOf(x) == 0 && (x.significand & kIntegerBit) != 0) return Make(SignOf(x), 1, x.significand);
  return x;
}

bool AnyUnsupported(Kind a, Kind b) { return a == Kind::kUnsupported || b == Kind::kUnsupported; }
bool AnyNaN(Kind a, Kind b) { return a == Kind::kNaN || b == Kind::kNaN; }

// FSTP to an interchange format, for every operand but a normal one.
template <typename F>
std::uint64_t StoreSpecial(Extended x) {
  const std::uint64_t sign = SignOf(x) ? F::kSign : 0;
  switch (KindOf(x)) {
    case Kind::kUnsupported:
      RaiseFlags(kInvalidFlag);
      return F::kSign | F::kInfinity | F::kQuietBit;  // the default NaN of the format
    case Kind::kNaN:
      // Made quiet, then the payload cut to the format's fraction: its top bits after the
      // integer bit.
      if (IsSignaling(x)) RaiseFlags(kInvalidFlag);
      return sign | F::kInfinity | ((Quiet(x).significand >> (63 - F::kFraction)) & F::kFractionMask);
    case Kind::kInfinity: return sign | F::kInfinity;
    case Kind::kZero: return sign;
    case Kind::kFinite: break;
  }
  const Finite f = UnpackFinite(x);
  return RoundToInterchange<F>(f.negative, f.exponent, f.significand, false);
}

}  // namespace

Extended AddSpecial(Extended a, Extended b, bool subtract) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (AnyUnsupported(ka, kb)) return Invalid();
  if (AnyNaN(ka, kb)) return PropagateNaN(a, b);  // before the sign change: a NaN keeps its sign
  if (subtract) b = Negate(b);
  if (ka == Kind::kInfinity) {
    if (kb == Kind::kInfinity && SignOf(a) != SignOf(b)) return Invalid();  // inf - inf
    return a;
  }
  if (kb == Kind::kInfinity) return b;
  if (ka == Kind::kZero) {
    // Zeros of opposite sign add to +0 at round to nearest; -0 + -0 is -0.
    if (kb == Kind::kZero) return Zero(SignOf(a) && SignOf(b));
    return Canonical(b);
  }
  if (kb == Kind::kZero) return Canonical(a);
  return AddFinite(UnpackFinite(a), UnpackFinite(b));
}

Extended MultiplySpecial(Extended a, Extended b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (AnyUnsupported(ka, kb)) return Invalid();
  if (AnyNaN(ka, kb)) return PropagateNaN(a, b);
  const bool negative = SignOf(a) != SignOf(b);
  if (ka == Kind::kInfinity || kb == Kind::kInfinity) {
    if (ka == Kind::kZero || kb == Kind::kZero) return Invalid();  // 0 * inf
    return Infinity(negative);
  }
  if (ka == Kind::kZero || kb == Kind::kZero) return Zero(negative);
  return MultiplyFinite(UnpackFinite(a), UnpackFinite(b));
}

Extended DivideSpecial(Extended a, Extended b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (AnyUnsupported(ka, kb)) return Invalid();
  if (AnyNaN(ka, kb)) return PropagateNaN(a, b);
  const bool negative = SignOf(a) != SignOf(b);
  if (ka == Kind::kInfinity) return kb == Kind::kInfinity ? Invalid() : Infinity(negative);  // inf / inf
  if (kb == Kind::kInfinity) return Zero(negative);
  if (kb == Kind::kZero) {
    if (ka == Kind::kZero) return Invalid();  // 0 / 0
    RaiseFlags(kZeroDivideFlag);
    return Infinity(negative);
  }
  if (ka == Kind::kZero) return Zero(negative);
  return DivideFinite(UnpackFinite(a), UnpackFinite(b));
}

Extended RoundToIntegerSpecial(Extended x) {
  switch (KindOf(x)) {
    case Kind::kUnsupported: return Invalid();
    case Kind::kNaN:
      if (IsSignaling(x)) RaiseFlags(kInvalidFlag);
      return Quiet(x);
    case Kind::kInfinity:
    case Kind::kZero: return x;
    case Kind::kFinite: break;
  }
  if (IsNormal(x)) return RoundToInteger(x);
  return Zero(SignOf(x));  // a subnormal or pseudo-denormal is below 2^-16381, far below 1/2
}

Extended ScaleSpecial(Extended x, Extended i) {
  const Kind kx = KindOf(x), ki = KindOf(i);
  if (AnyUnsupported(kx, ki)) return Invalid();
  if (AnyNaN(kx, ki)) return PropagateNaN(x, i);
  if (ki == Kind::kInfinity) {
    // x * 2^+inf: zero has no value (invalid), anything else is infinite; x * 2^-inf: an
    // infinity has no value, anything else is a zero.
    if (!SignOf(i)) return kx == Kind::kZero ? Invalid() : Infinity(SignOf(x));
    return kx == Kind::kInfinity ? Invalid() : Zero(SignOf(x));
  }
  if (kx == Kind::kZero || kx == Kind::kInfinity) return x;
  // x finite nonzero, i finite: trunc(i), held at 2^16 in magnitude (beyond every result that
  // can be finite and nonzero: exponents span less than 2^15 + 64).
  int k = 0;
  if (ki == Kind::kFinite) {
    const Finite fi = UnpackFinite(i);
    if (fi.exponent >= 16) {
      k = 1 << 16;
    } else if (fi.exponent >= 0) {
      k = static_cast<int>(fi.significand >> (63 - fi.exponent));
    }
    if (fi.negative) k = -k;
  }
  const Finite fx = UnpackFinite(x);
  return RoundPack(fx.negative, fx.exponent + k, U128{fx.significand, 0}, false);
}

std::uint64_t StoreSpecialSingle(Extended x) { return StoreSpecial<SingleFormat>(x); }
std::uint64_t StoreSpecialDouble(Extended x) { return StoreSpecial<DoubleFormat>(x); }

bool LessUnordered() {
  RaiseFlags(kInvalidFlag);
  return false;
}

}  // namespace torvek::arith::soft::detail
