// The decimal scaling and the conversion to single, in the software Extended.
#include "arith/soft/decimal.hpp"

#include <bit>
#include <cassert>

#include "arith/soft/basic.hpp"
#include "arith/ten_powers.hpp"

namespace torvek::arith::soft {
namespace {

// 2^1024 - 2^970 = (2 - 2^-53) * 2^1023: the largest double plus half its last place (2^970), a
// tie that rounds to the even neighbour 2^1024, so the smallest magnitude that overflows a
// double. 2^970 * (2^54 - 1): significand 0xFFFFFFFFFFFFFC00 (54 ones), biased exponent
// 16383 + 1023.
constexpr Extended kDoubleOverflow = Make(false, kBias + 1023, 0xFFFFFFFFFFFFFC00u);
// (2 - 2^-24) * 2^127: the largest single plus half its last place (2^103): the smallest
// magnitude that overflows a single. As a double: biased exponent 1023 + 127 = 0x47E, and a
// fraction of 24 ones then 28 zeros (0x1.ffffffp+127).
constexpr std::uint64_t kSingleOverflowBits = 0x47EFFFFFF0000000u;
constexpr std::uint64_t kDoubleMagnitude = 0x7FFFFFFFFFFFFFFFu;

}  // namespace

Extended ScaleDecimal(std::uint64_t n, int scale) {
  assert(scale >= kMinDecimalScale && scale <= kMaxDecimalScale);
  Extended x = FromUint64(n);
  ForEachTenPowerFactor(scale, [&](ExtendedBits factor) { x = Multiply(x, factor); });
  return x;
}

DecimalConversion DecimalToSingle(bool negative, std::uint64_t n, int scale) {
  DecimalConversion result;
  // Unpack and compute: x = n * 10^scale, three roundings to 64 bits; x >= 0.
  const Extended x = ScaleDecimal(n, scale);
  // Round to double; reject what would become infinity there (so the store cannot overflow).
  if (NotLess(x, kDoubleOverflow)) {
    result.overflow = true;
    return result;
  }
  std::uint64_t d = BitCast<std::uint64_t>(StoreDouble(x));
  // Round to single; reject what would become infinity there (so the store cannot overflow).
  if ((d & kDoubleMagnitude) >= kSingleOverflowBits) {
    result.overflow = true;
    return result;
  }
  if (negative) d |= ~kDoubleMagnitude;
  result.value = DoubleToSingle(BitCast<double>(d));
  return result;
}

}  // namespace torvek::arith::soft
