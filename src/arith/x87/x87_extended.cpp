// The out-of-line half of the x87 backend: the run's settings and the decimal conversion.
#include "arith/x87/x87_extended.hpp"

#include <cassert>

#include "arith/ten_powers.hpp"

namespace torvek::arith::x87 {

void EstablishRunSettings() {
  LoadControlWord(kRunControlWord);
  ClearExceptionFlags();
}

namespace {

// The scaling itself, under settings the caller has established. The products stay far inside
// the Extended range (10^-329 < |x| < 10^332), so nothing but "inexact" can be flagged.
Extended ScaleUnguarded(std::uint64_t n, int scale) {
  assert(scale >= kMinDecimalScale && scale <= kMaxDecimalScale);
  Extended x = FromUint64(n);
  CompleteHere(x);
  ForEachTenPowerFactor(scale, [&](ExtendedBits factor) {
    x = Multiply(x, FromBits(factor));
    CompleteHere(x);
  });
  return x;
}

// (2 - 2^-53) * 2^1023 = 2^1024 - 2^970: the smallest magnitude that rounds to infinity in double.
constexpr Extended kDoubleOverflow = 0x1.fffffffffffff8p+1023L;

}  // namespace

Extended ScaleDecimal(std::uint64_t n, int scale) {
  RunSettingsScope settings;
  Extended x = ScaleUnguarded(n, scale);
  CompleteHere(x);
  return x;
}

DecimalConversion DecimalToSingle(bool negative, std::uint64_t n, int scale) {
  assert(n >= 100000000000000000u && n < 1000000000000000000u);
  DecimalConversion result;
  RunSettingsScope settings;
  // x = N * 10^e with three roundings to 64 bits; what would become infinity in double is refused.
  const Extended x = ScaleUnguarded(n, scale);
  if (NotLess(x, kDoubleOverflow)) {
    result.overflow = true;
    return result;
  }
  // Round to double (a subnormal or zero below its normal range), then give the sign.
  Extended d = FromDouble(StoreDouble(x));
  if (negative) d = Negate(d);
  // Round to single; what would become infinity there is refused.
  if (!FitsSingle(d)) {
    result.overflow = true;
    return result;
  }
  result.value = StoreSingle(d);
  return result;
}

}  // namespace torvek::arith::x87
