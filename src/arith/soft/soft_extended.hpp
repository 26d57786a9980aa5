// The software Extended: the x87 double-extended format held as bits, and its rounding.
//
// soft::Extended is ExtendedBits (arith/extended_bits.hpp): exactly the 80 bits of the x87 format,
// so every value the x87 produces under the run's settings is representable and means the same
// number, and results compare bit for bit with the x87 backend's.
//
// Failure flags. Like the x87 status word, each thread has sticky failure flags: an operation
// whose result is no finite rounded value of its operands (invalid, division by zero, overflow)
// sets its flag and the flags stay set until cleared. Only those three are kept: they are what
// the checks of the program need; inexact, underflow and denormal are no failures.
//
// RoundPack is the one rounding to Extended: every arithmetic operation of the backend forms its
// exact result (or enough of it, with a sticky bit) and hands it here. Round to nearest, ties to
// even, at 64-bit precision; subnormal results rounded once, straight to their own precision, as
// the x87 does with underflow masked; an overflow gives infinity and sets the overflow flag.
#pragma once

#include <cstdint>

#include "arith/extended_bits.hpp"
#include "arith/u128.hpp"

namespace torvek::arith::soft {

using Extended = ExtendedBits;

inline constexpr int kBias = kExtendedBias;
inline constexpr int kMaxBiasedExponent = 0x7FFE;  // of a finite value
inline constexpr std::uint16_t kSignBit = 0x8000;
inline constexpr std::uint16_t kExponentMask = 0x7FFF;
inline constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

constexpr bool SignOf(Extended x) { return (x.sign_exponent & kSignBit) != 0; }
constexpr int BiasedExponentOf(Extended x) { return x.sign_exponent & kExponentMask; }
constexpr Extended Make(bool negative, int biased_exponent, std::uint64_t significand) {
  return Extended{significand,
                  static_cast<std::uint16_t>((negative ? kSignBit : 0) | (biased_exponent & kExponentMask))};
}
constexpr Extended Zero(bool negative) { return Make(negative, 0, 0); }
constexpr Extended Infinity(bool negative) { return Make(negative, kExponentMask, kIntegerBit); }
// The x87's default NaN ("real indefinite"): the result of an invalid operation.
constexpr Extended DefaultNaN() { return Make(true, kExponentMask, 0xC000000000000000u); }

// --- Failure flags ------------------------------------------------------------------------------

// Bit values as in the x87 status word.
inline constexpr std::uint8_t kInvalidFlag = 0x01;
inline constexpr std::uint8_t kZeroDivideFlag = 0x04;
inline constexpr std::uint8_t kOverflowFlag = 0x08;

namespace detail {
inline thread_local std::uint8_t failure_flags = 0;
}
inline void RaiseFlags(std::uint8_t flags) { detail::failure_flags |= flags; }
inline std::uint8_t FailureFlags() { return detail::failure_flags; }
inline void ClearFailureFlags() { detail::failure_flags = 0; }

// --- Rounding -------------------------------------------------------------------------------------

namespace detail {

// RoundPack for a result whose biased exponent is 1 or more (RoundNormal the rounding, then the
// overflow and the packing): the low word is what is dropped. Every
// decision is made as arithmetic on the bits, not as a branch: whether the result rounds up is as
// good as random from one operation to the next, and a branch on it would be mispredicted about
// every other time (most of the software pass's cost once, a rounding a step).
struct Rounded {
  int field;  // the biased exponent, beyond kMaxBiasedExponent for an overflow
  std::uint64_t significand;
};
[[gnu::always_inline]] inline Rounded RoundNormal(int biased, U128 significand, bool sticky) {
  const std::uint64_t round_bit = significand.lo >> 63;
  const std::uint64_t below = static_cast<std::uint64_t>(sticky) |
                              static_cast<std::uint64_t>((significand.lo << 1) != 0);
  const std::uint64_t up = round_bit & (below | (significand.hi & 1));
  std::uint64_t kept = significand.hi + up;
  // A carry out of 64 bits (all ones rounded up) gives 2^64: 2^63, one place up.
  const std::uint64_t carry = static_cast<std::uint64_t>(kept == 0);
  kept |= carry << 63;
  return {biased + static_cast<int>(carry), kept};
}
[[gnu::always_inline]] inline Extended RoundPackNormal(bool negative, int biased, U128 significand, bool sticky) {
  const Rounded r = RoundNormal(biased, significand, sticky);
  if (r.field > kMaxBiasedExponent) [[unlikely]] {
    RaiseFlags(kOverflowFlag);
    return Infinity(negative);
  }
  return Make(negative, r.field, r.significand);
}

// RoundPack below the normal range: rounded once at the subnormal precision.
inline Extended RoundPackSubnormal(bool negative, int biased, U128 significand, bool sticky) {
  // Bits of the significand that fall below the result's last place: 64 + (1 - biased), as its
  // last place is 2^-16445 = 2^(1 - 16383 - 63).
  const int drop = 64 + (1 - biased);
  std::uint64_t kept;
  bool round_bit, below;  // the first dropped bit; any dropped bit after it (or sticky)
  if (drop >= 129) {
    kept = 0;
    round_bit = false;
    below = true;  // the significand is nonzero
  } else if (drop == 128) {
    kept = 0;
    round_bit = (significand.hi >> 63) != 0;
    below = sticky || !IsZero(LowBits(significand, 127));
  } else {
    kept = ShiftRight(significand, drop).lo;
    round_bit = !IsZero(LowBits(ShiftRight(significand, drop - 1), 1));
    below = sticky || !IsZero(LowBits(significand, drop - 1));
  }
  const bool up = round_bit && (below || (kept & 1) != 0);
  int field = 0;
  if (up) {
    ++kept;
    if (kept == kIntegerBit) field = 1;  // a subnormal rounded up to the smallest normal
  }
  return Make(negative, field, kept);
}

}  // namespace detail

// Rounds the exact value
//     v = (-1)^negative * (significand + s) / 2^127 * 2^exponent,   0 <= s < 1,
// to the nearest Extended, ties to even, where s > 0 exactly when `sticky` is set (nonzero bits
// of the exact value lie below bit 0 of `significand`).
// Preconditions: bit 127 of `significand` is set (so 2^exponent <= |v| < 2^(exponent + 1));
// exponent within int range minus a margin of 2^20 (any intermediate the backend forms).
// Overflow (|v| rounds beyond the largest finite value) gives infinity and sets the overflow
// flag. Below the normal range the value is rounded once at the subnormal precision (multiples
// of 2^-16445); it may round up to the smallest normal, or down to a zero of the given sign.
inline Extended RoundPack(bool negative, int exponent, U128 significand, bool sticky) {
  const int biased = exponent + kBias;
  if (biased >= 1) [[likely]]
    return detail::RoundPackNormal(negative, biased, significand, sticky);
  return detail::RoundPackSubnormal(negative, biased, significand, sticky);
}

}  // namespace torvek::arith::soft
