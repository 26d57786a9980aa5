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
#include "arith/ten_powers.hpp"

namespace torvek::arith::soft {

// n times 10^scale: n (exact) times the factor of each nonzero octal digit of |scale|, lowest
// digit first, each product rounded to 64 bits.
// Precondition: kMinDecimalScale <= scale <= kMaxDecimalScale (asserted); any n.
Extended ScaleDecimal(std::uint64_t n, int scale);

// The single of (-1)^negative * n * 10^scale: x = ScaleDecimal(n, scale); overflow when
// x >= 2^1024 - 2^970 (it would round to infinity as a double); else x rounded to double (a
// subnormal or zero below its normal range) and given the sign; overflow when that double's
// magnitude is (2 - 2^-24) * 2^127 or more (it would round to infinity as a single); else the
// double rounded to single (a subnormal or zero below its normal range).
// Precondition: as ScaleDecimal.
DecimalConversion DecimalToSingle(bool negative, std::uint64_t n, int scale);

}  // namespace torvek::arith::soft
