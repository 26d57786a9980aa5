// The decimal scaling of the number scanner, in the software Extended: N * 10^e with its three
// roundings to 64 bits, then the rounding to double and then to single.
//
// Contract. Bit for bit what the x87 computes under the run's settings (64-bit precision,
// nearest-even): FILD of n, one FMUL per nonzero octal digit of |scale| by the factor of
// kTenPowerFactors (arith/ten_powers.hpp), lowest digit first; then FSTP m64, the sign, and the
// rounding of that double to single. Nothing here depends on any caller's settings (there are
// none: no floating-point instruction is used), and no failure flag is raised: the products stay
// far inside the Extended range and the two stores are only made when they cannot overflow.
// Pure, allocation-free.
#pragma once

#include <cstdint>

#include "arith/soft/soft_extended.hpp"

namespace torvek::arith::soft {

// The limits of the decimal scale: |x| stays within 10^-346 * 1 .. 10^314 * 2^64 < 10^334, far
// inside the Extended range (about 10^-4951 .. 10^4932), so no product overflows or underflows.
inline constexpr int kMinDecimalScale = -346;
inline constexpr int kMaxDecimalScale = 314;

// n times 10^scale: n (exact) times the factor of each nonzero octal digit of |scale|, lowest
// digit first, each product rounded to 64 bits.
// Precondition: kMinDecimalScale <= scale <= kMaxDecimalScale (asserted); any n.
Extended ScaleDecimal(std::uint64_t n, int scale);

struct DecimalSingle {
  float value = 0.0f;
  bool overflow = false;  // the magnitude does not fit a single (value is then +0)
};

// The single of (-1)^negative * n * 10^scale: x = ScaleDecimal(n, scale); overflow when
// x >= 2^1024 - 2^970 (it would round to infinity as a double); else x rounded to double (a
// subnormal or zero below its normal range) and given the sign; overflow when that double's
// magnitude is (2 - 2^-24) * 2^127 or more (it would round to infinity as a single); else the
// double rounded to single (a subnormal or zero below its normal range).
// Precondition: as ScaleDecimal.
DecimalSingle DecimalToSingle(bool negative, std::uint64_t n, int scale);

}  // namespace torvek::arith::soft
