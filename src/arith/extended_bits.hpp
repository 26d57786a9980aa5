// The 80 bits of an Extended value, as both backends and the tests see them, and the bit copy
// (BitCast) by which singles and doubles become integers.
//
// ExtendedBits is the x87 double-extended format field by field: a 64-bit significand with an
// explicit integer bit at bit 63, and 16 bits holding the sign (bit 15) and the biased exponent
// (bits 0..14, bias 16383). It is the first ten bytes of an x87 `long double` in memory (little
// endian), and it is the software backend's own representation of a value. Values:
//   biased exponent 1..0x7FFE   normal: significand / 2^63 * 2^(biased - 16383), bit 63 set
//   biased exponent 0           zero (significand 0) or subnormal: significand * 2^-16445
//   biased exponent 0x7FFF      infinity (significand 0x8000000000000000) or NaN (other values
//                               with bit 63 set); the x87's default NaN is 0xC000000000000000,
//                               negative
// Constants written as ExtendedBits carry their derivation where they are defined.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace torvek::arith {

// The bits of a float or double as an integer and back: std::bit_cast where the library has it
// (the C++ library of Debian's emscripten does not), else a copy of the bytes, which compilers
// turn into the same register move.
template <typename To, typename From>
inline To BitCast(From from) {
  static_assert(sizeof(To) == sizeof(From));
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
#endif
}

struct ExtendedBits {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;

  friend constexpr bool operator==(ExtendedBits, ExtendedBits) = default;
};

inline constexpr int kExtendedBias = 16383;

}  // namespace torvek::arith
