// A single's fields, and tests and comparisons of singles, on their bits, for both backends.
//
// SingleFields is the one reading of the IEEE 754 binary32 fields that the program makes: the
// sign (bit 31), the biased exponent (bits 23..30, bias 127) and the stored fraction (bits
// 0..22). Every other place that needs a single's significand or exponent asks it. Values:
//   biased 1..254   normal: (2^23 + fraction) * 2^(biased - 150)
//   biased 0        zero (fraction 0) or subnormal: fraction * 2^-149
//   biased 255      infinity (fraction 0) or NaN
// so a finite single is significand() * 2^exponent() with significand() below 2^24 (0 for the
// zeros only).
//
// The loop test n <= Limit and the power's tests of its exponent are made on the integer bits of
// the IEEE 754 binary32 values: exact, independent of every floating-point mode (a caller's
// denormals-are-zero setting included), and free of floating-point instructions, so that no
// floating-point setting of any caller can reach them. NaN compares false, +0 and -0 are equal,
// as IEEE 754 says.
#pragma once

#include <cstdint>

#include "arith/extended_bits.hpp"

namespace torvek::arith {

struct SingleFields {
  static constexpr int kFractionBits = 23;
  static constexpr int kBias = 127;
  static constexpr int kMaxBiased = 255;  // infinities and NaNs
  static constexpr std::uint32_t kHiddenBit = std::uint32_t{1} << kFractionBits;

  bool negative = false;
  int biased = 0;              // 0..255
  std::uint32_t fraction = 0;  // below 2^23

  constexpr bool IsFinite() const { return biased != kMaxBiased; }
  // For a finite single: its magnitude is significand() * 2^exponent().
  constexpr std::uint32_t significand() const { return biased == 0 ? fraction : fraction | kHiddenBit; }
  constexpr int exponent() const { return (biased == 0 ? 1 : biased) - kBias - kFractionBits; }
};

constexpr SingleFields FieldsOfBits(std::uint32_t bits) {
  return {(bits >> 31) != 0, static_cast<int>((bits >> SingleFields::kFractionBits) & 0xFF),
          bits & (SingleFields::kHiddenBit - 1)};
}
inline SingleFields FieldsOf(float x) { return FieldsOfBits(BitCast<std::uint32_t>(x)); }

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
