// Tests and comparisons of singles, on their bits, for both backends.
//
// The loop test n <= Limit and the power's tests of its exponent are made on the integer bits of
// the IEEE 754 binary32 values: exact, independent of every floating-point mode (a caller's
// denormals-are-zero setting included), and free of floating-point instructions, as the software
// backend requires. NaN compares false, +0 and -0 are equal, as IEEE 754 says.
#pragma once

#include <cstdint>

#include "arith/extended_bits.hpp"

namespace torvek::arith {

namespace detail {
inline constexpr std::uint32_t kSingleSign = 0x80000000u;
inline constexpr std::uint32_t kSingleMagnitude = 0x7FFFFFFFu;
inline constexpr std::uint32_t kSingleInfinity = 0x7F800000u;
// A key that orders every non-NaN single as its value: the magnitude for a positive sign, its
// negation for a negative one (both zeros give 0).
constexpr std::int64_t OrderKey(std::uint32_t bits) {
  const std::int64_t magnitude = bits & kSingleMagnitude;
  return (bits & kSingleSign) != 0 ? -magnitude : magnitude;
}
constexpr bool IsNaNBits(std::uint32_t bits) { return (bits & kSingleMagnitude) > kSingleInfinity; }
}  // namespace detail

// x == 0 (either zero).
inline bool SingleIsZero(float x) { return (BitCast<std::uint32_t>(x) & detail::kSingleMagnitude) == 0; }

// An upper bound for singles: Admits(a) is a <= bound. Made once for a bound that many values are
// held against (the loop's Limit): its key is computed here, so that each test is one compare. A
// NaN bound gets a key below every single's, so that it admits nothing.
class SingleUpperBound {
 public:
  explicit SingleUpperBound(float bound) {
    const std::uint32_t bits = BitCast<std::uint32_t>(bound);
    key_ = detail::IsNaNBits(bits) ? INT64_MIN : detail::OrderKey(bits);
  }
  bool Admits(float a) const {
    const std::uint32_t bits = BitCast<std::uint32_t>(a);
    return !detail::IsNaNBits(bits) && detail::OrderKey(bits) <= key_;
  }

 private:
  std::int64_t key_;  // OrderKey of the bound, or INT64_MIN for a NaN bound
};

// a <= b.
inline bool SingleLessOrEqual(float a, float b) { return SingleUpperBound(b).Admits(a); }

// The same single, bit for bit (a step that changed nothing).
inline bool SameSingle(float a, float b) { return BitCast<std::uint32_t>(a) == BitCast<std::uint32_t>(b); }

}  // namespace torvek::arith
