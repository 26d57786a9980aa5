// Extended values for tests, written without floating-point arithmetic, for both backends.
//
// X(d) is the Extended with the value of a double (every double is one, exactly); Pow2(e) is 2^e
// (a subnormal below 2^-16382); Make() builds one from its fields. Bits(), Same() and Describe()
// compare and print values by their 80 bits, so +0 and -0 differ and nothing is rounded.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "arith/extended.hpp"

namespace torvek::test {

inline arith::Extended Make(bool negative, int biased_exponent, std::uint64_t significand) {
  return arith::FromBits(
      {significand, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (biased_exponent & 0x7FFF))});
}

// 2^e for -16445 <= e <= 16383.
inline arith::Extended Pow2(int e) {
  if (e >= -16382) return Make(false, e + arith::kExtendedBias, std::uint64_t{1} << 63);
  return Make(false, 0, std::uint64_t{1} << (e + 16445));
}

// The Extended equal to d: the fields of binary64 moved into the 80-bit layout.
inline arith::Extended X(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const bool negative = (bits >> 63) != 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0x7FF)  // infinity or NaN
    return Make(negative, 0x7FFF, (std::uint64_t{1} << 63) | (fraction << 11));
  if (field == 0) {
    if (fraction == 0) return Make(negative, 0, 0);
    // A subnormal double: normalize it (an Extended has the range for it).
    int e = -1022;
    while ((fraction >> 52) == 0) {
      fraction <<= 1;
      --e;
    }
    return Make(negative, e + arith::kExtendedBias, fraction << 11);
  }
  return Make(negative, field - 1023 + arith::kExtendedBias, (std::uint64_t{1} << 63) | (fraction << 11));
}

inline arith::ExtendedBits Bits(arith::Extended x) { return arith::ToBits(x); }
inline bool Same(arith::Extended a, arith::Extended b) { return arith::ToBits(a) == arith::ToBits(b); }

// "-0x1.8000000000000000p+3" style: the sign, the significand in hex with its integer bit, and
// the unbiased exponent (subnormals as 0x0.…p-16382).
inline std::string Describe(arith::Extended x) {
  const arith::ExtendedBits b = arith::ToBits(x);
  const int field = b.sign_exponent & 0x7FFF;
  char text[64];
  if (field == 0x7FFF) {
    std::snprintf(text, sizeof text, "%s%s(%016llx)", (b.sign_exponent & 0x8000) ? "-" : "",
                  b.significand == (std::uint64_t{1} << 63) ? "inf" : "nan",
                  static_cast<unsigned long long>(b.significand));
  } else {
    std::snprintf(text, sizeof text, "%s0x%llx.%016llxp%+d", (b.sign_exponent & 0x8000) ? "-" : "",
                  static_cast<unsigned long long>(b.significand >> 63),
                  static_cast<unsigned long long>(b.significand << 1), (field == 0 ? 1 : field) - arith::kExtendedBias);
  }
  return text;
}

}  // namespace torvek::test
