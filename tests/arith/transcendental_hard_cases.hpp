// The hard-to-round cases of FYL2X and F2XM1 found by tests/exhaustive/transcendental_search.cpp:
// arguments whose exact result lies closest to a midpoint between two Extended values (within
// 2^-36 to 2^-47 units in the last place), as the 80 bits of each argument.
#pragma once

#include <cstdint>

namespace torvek::arith::test {

struct Fyl2xCase {
  std::uint16_t y_sign_exponent;
  std::uint64_t y_significand;
  std::uint16_t x_sign_exponent;
  std::uint64_t x_significand;
};
inline constexpr Fyl2xCase kHardFyl2x[] = {
#include "soft_transcendental_hard_fyl2x.inc"
};

struct F2xm1Case {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};
inline constexpr F2xm1Case kHardF2xm1[] = {
#include "soft_transcendental_hard_f2xm1.inc"
};

}  // namespace torvek::arith::test
