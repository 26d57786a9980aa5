// The software Extended's basic operations: loads, classification, comparison, the four rounded
// operations, round to integer, scaling by 2^i, and the stores to single and double.
//
// Contract. Each function gives, bit for bit, the result of the x87 instruction named beside it
// under the run's settings (64-bit precision, round to nearest-even, every exception masked),
// and raises the failure flags of soft_extended.hpp (invalid, zero-divide, overflow) exactly when
// that instruction raises them. Inexact, underflow and denormal are not kept. Every operand
// encoding is accepted:
//   - zeros, subnormals, normals and infinities are the numbers they stand for; a
//     pseudo-denormal (biased exponent 0 with the integer bit set) is the number
//     significand * 2^-16445, as the x87 reads it, and results never have that form;
//   - NaN operands follow the x87's rules: a signaling NaN raises invalid and is made quiet
//     (bit 62 set); of two NaN operands a quiet one wins over a signaling one, and of two of the
//     same kind the one of larger significand (the positive one on a tie); one NaN operand is
//     the result, made quiet;
//   - encodings the x87 has no value for (an unnormal: biased exponent 1..0x7FFE with the
//     integer bit clear; a pseudo-infinity or pseudo-NaN: biased exponent 0x7FFF with it clear)
//     are invalid operands: the result is the default NaN and the invalid flag is raised.
// Comparisons: an unordered pair (a NaN or unsupported operand) raises invalid as FCOMI does;
// Less gives false and NotLess true for it. The classifications (IsZero ... IsNaN) read bits and
// raise nothing; their results are those of the x87 comparisons with zero and infinity.
// Stores to single and double round once, straight to the subnormal precision below the normal
// range; a magnitude that rounds beyond the largest finite value gives infinity and raises
// overflow.
//
// Cost. The fast path of each operation (normal operands, normal result) is inline here; zeros,
// subnormals, infinities, NaNs and unsupported encodings take the out-of-line special cases of
// basic.cpp. Nothing allocates. No floating-point instruction computes on a value but in the
// reciprocal's binary64 fast path (binary64.hpp, not on x86-64, whose 128-by-64-bit division is
// quicker) and the index step's one binary32 addition, each made only where it rounds once and
// while the rounding mode is to nearest (read by the settings scope, else by each call), neither
// touched by flush-to-zero (no operand or result of theirs is subnormal); elsewhere floats and
// doubles cross this interface only as bits (BitCast), so at most a compiler moves those bits
// through a floating-point register (a move or a select, which copies them unchanged). So no
// rounding mode, flush-to-zero setting or exception mask of any caller has any effect.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "arith/single.hpp"
#include "arith/soft/binary64.hpp"
#include "arith/soft/soft_extended.hpp"
#include "arith/u128.hpp"

namespace torvek::arith::soft {

// 1 as an Extended: biased exponent 16383, significand 2^63.
constexpr Extended One() { return Make(false, kBias, kIntegerBit); }

namespace detail {

// --- Unpacking --------------------------------------------------------------------------------

// A finite nonzero value (-1)^negative * significand / 2^63 * 2^exponent with bit 63 of the
// significand set: a normal value as it stands, a subnormal or pseudo-denormal normalized.
struct Finite {
  bool negative = false;
  int exponent = 0;
  std::uint64_t significand = 0;
};

// Normal: biased exponent 1..0x7FFE and the integer bit set. The one test of every fast path.
constexpr bool IsNormal(Extended x) {
  return static_cast<unsigned>(BiasedExponentOf(x) - 1) < unsigned{kMaxBiasedExponent} &&
         (x.significand & kIntegerBit) != 0;
}
constexpr Finite UnpackNormal(Extended x) {
  assert(IsNormal(x));
  return Finite{SignOf(x), BiasedExponentOf(x) - kBias, x.significand};
}

// The operand classes of the special cases.
enum class Kind : std::uint8_t {
  kZero,
  kFinite,  // normal, subnormal or pseudo-denormal
  kInfinity,
  kNaN,          // quiet or signaling
  kUnsupported,  // unnormal, pseudo-infinity, pseudo-NaN
};
constexpr Kind KindOf(Extended x) {
  const int biased = BiasedExponentOf(x);
  const bool integer_bit = (x.significand & kIntegerBit) != 0;
  if (biased == 0) return x.significand == 0 ? Kind::kZero : Kind::kFinite;
  if (!integer_bit) return Kind::kUnsupported;
  if (biased == kExponentMask) return x.significand == kIntegerBit ? Kind::kInfinity : Kind::kNaN;
  return Kind::kFinite;
}
// Unpacks a value of Kind::kFinite. A field of 0 stands for the unbiased exponent 1 - 16383 with
// no integer bit: significand * 2^-16445 = significand / 2^63 * 2^-16382.
constexpr Finite UnpackFinite(Extended x) {
  assert(KindOf(x) == Kind::kFinite);
  const int biased = BiasedExponentOf(x);
  if (biased != 0) return Finite{SignOf(x), biased - kBias, x.significand};
  const int shift = std::countl_zero(x.significand);
  return Finite{SignOf(x), 1 - kBias - shift, x.significand << shift};
}

// --- The exact results of the fast paths, each rounded once by RoundPack -----------------------

// A value in RoundPack's form, before its rounding: (-1)^negative (significand + s) / 2^127 *
// 2^exponent, 0 <= s < 1 and s > 0 exactly when `sticky`; bit 127 of the significand set, or the
// significand 0 for an exact zero.
struct Unrounded {
  bool negative;
  int exponent;
  U128 significand;
  bool sticky;
};

// a + b exactly, for finite nonzero a, b (the sign of b already applied for a subtraction).
[[gnu::always_inline]] inline Unrounded AddExact(Finite a, Finite b) {
  assert((a.significand & b.significand & kIntegerBit) != 0);
  // Unpack: let a be the larger magnitude, so that a - b keeps a's sign and is not negative. The
  // exchange is made field by field as selects, not as a branch: in a sum that changes sign from
  // pass to pass (A < 0) which operand is larger is as good as random.
  const bool swap = b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand);
  const Finite larger{swap ? b.negative : a.negative, swap ? b.exponent : a.exponent,
                      swap ? b.significand : a.significand};
  const Finite smaller{swap ? a.negative : b.negative, swap ? a.exponent : b.exponent,
                       swap ? a.significand : b.significand};
  a = larger;
  b = smaller;
  const int distance = a.exponent - b.exponent;
  // Compute on two words in units of a's last place: `hi` the whole units, `lo` 64 bits of
  // fraction, so that {hi, lo} / 2^127 * 2^a.exponent is the value RoundPack reads.
  std::uint64_t b_hi, b_lo;
  bool sticky = false;  // nonzero bits of b below lo
  if (distance < 64) {
    b_hi = b.significand >> distance;
    b_lo = (b.significand << 1) << (63 - distance);  // b.significand << (64 - distance); 0 for 0
  } else {
    // b lies below a's last place. Bits below the 64 fraction bits only matter as a sticky bit.
    b_hi = 0;
    if (distance < 128) {
      b_lo = b.significand >> (distance - 64);
      sticky = distance > 64 && (b.significand << (128 - distance)) != 0;
    } else {
      b_lo = 0;
      sticky = true;
    }
  }
  if (a.negative == b.negative) {
    const std::uint64_t hi = a.significand + b_hi;
    if (hi < a.significand) {  // a carry out of 64 bits: the sum is 2^64 + hi, one place up
      return {a.negative, a.exponent + 1, U128{kIntegerBit | (hi >> 1), (hi << 63) | (b_lo >> 1)},
              sticky || (b_lo & 1) != 0};
    }
    return {a.negative, a.exponent, U128{hi, b_lo}, sticky};
  }
  // a - b = {a.significand, 0} - {b_hi, b_lo} - s, where 0 <= s < 1 is b's part below lo: with
  // s > 0 that is (the difference less one unit of lo) + (1 - s), a value with the sticky bit.
  U128 d = Sub(U128{a.significand, 0}, U128{b_hi, b_lo});
  if (sticky) d = Sub(d, U128{0, 1});
  if (IsZero(d)) return {false, 0, d, false};  // x - x (sticky is then clear)
  // Normalize so that bit 127 is set. With the sticky bit set (distance > 64) the difference
  // exceeds 2^126, so it moves up by one place at most: still far below the last place of the
  // result, so its value and RoundPack's reading of it round alike.
  const int shift = CountLeadingZeros(d);
  return {a.negative, a.exponent - shift, ShiftLeft(d, shift), sticky};
}

// a + b rounded, for finite nonzero a, b; x - x is +0 at round to nearest.
[[gnu::always_inline]] inline Extended AddFinite(Finite a, Finite b) {
  const Unrounded v = AddExact(a, b);
  if (IsZero(v.significand)) return Zero(false);
  return RoundPack(v.negative, v.exponent, v.significand, v.sticky);
}

// a * b exactly, for finite nonzero a, b.
[[gnu::always_inline]] inline Unrounded MultiplyExact(Finite a, Finite b) {
  assert((a.significand & b.significand & kIntegerBit) != 0);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128):
  // a * b = P / 2^126 * 2^(ea + eb) = P / 2^127 * 2^(ea + eb + 1), exact.
  U128 P = Mul64(a.significand, b.significand);
  int exponent = a.exponent + b.exponent + 1;
  if ((P.hi >> 63) == 0) {
    P = ShiftLeft(P, 1);
    --exponent;
  }
  return {a.negative != b.negative, exponent, P, false};
}
// a * b rounded, for finite nonzero a, b.
inline Extended MultiplyFinite(Finite a, Finite b) {
  const Unrounded p = MultiplyExact(a, b);
  return RoundPack(p.negative, p.exponent, p.significand, false);
}

// n / d for n.hi < d: the processor's 128-by-64-bit division where there is one (x86-64: one
// instruction for the quotient and the remainder, where the 128-bit type's are two library
// calls, four times as long), else the 128-bit helper's.
inline Quotient64 DivideWide(U128 n, std::uint64_t d) {
  assert(n.hi < d);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  std::uint64_t quotient, remainder;
  asm("divq %4" : "=a"(quotient), "=d"(remainder) : "0"(n.lo), "1"(n.hi), "rm"(d) : "cc");
  return Quotient64{quotient, remainder};
#else
  return arith::Divide(n, d);
#endif
}

// a / b for finite nonzero a, b.
inline Extended DivideFinite(Finite a, Finite b) {
  assert((a.significand & b.significand & kIntegerBit) != 0);
  const std::uint64_t m = a.significand, d = b.significand;
  // Compute: m / d lies in (1/2, 2). One 128-by-64-bit division gives 64 quotient bits and a
  // remainder r < d; the first bit after them is 2r >= d, and the quotient is inexact exactly
  // when r != 0. It is never exactly halfway (2r = d): that quotient would be an odd number of
  // 65 or 66 significant bits over a power of two, and m = d * quotient would need d's odd part
  // to cancel those bits while d, below 2^64, has at most 63 factors of 2 to offer.
  U128 q;
  int exponent;
  std::uint64_t r;
  if (m >= d) {
    // m / d = 1 + (m - d) / d, with (m - d) * 2^64 / d < 2^64.
    const Quotient64 fraction = DivideWide(U128{m - d, 0}, d);
    q = U128{kIntegerBit | (fraction.quotient >> 1), fraction.quotient << 63};
    r = fraction.remainder;
    exponent = a.exponent - b.exponent;
    if (r >= d - r) q.lo |= std::uint64_t{1} << 62;
  } else {
    // m * 2^64 / d lies in [2^63, 2^64): m >= 2^63 > d / 2.
    const Quotient64 whole = DivideWide(U128{m, 0}, d);
    q = U128{whole.quotient, 0};
    r = whole.remainder;
    exponent = a.exponent - b.exponent - 1;
    if (r >= d - r) q.lo |= kIntegerBit;
  }
  const bool sticky = r != 0;
  return RoundPack(a.negative != b.negative, exponent, q, sticky);
}

// --- Interchange formats (single, double) ---------------------------------------------------------

// An IEEE 754 binary format of `precision` significand bits (the hidden bit counted) and
// `exponent_bits` exponent bits, held in the low bits of a 64-bit word.
template <int kPrecision, int kExponentBits>
struct Interchange {
  static constexpr int kPrecisionBits = kPrecision;
  static constexpr int kFraction = kPrecision - 1;  // stored significand bits
  static constexpr int kBias = (1 << (kExponentBits - 1)) - 1;
  static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFraction) - 1;
  static constexpr int kMaxField = (1 << kExponentBits) - 1;  // infinities and NaNs
  static constexpr std::uint64_t kInfinity = std::uint64_t{static_cast<unsigned>(kMaxField)} << kFraction;
  static constexpr std::uint64_t kSign = std::uint64_t{1} << (kFraction + kExponentBits);
  static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << (kFraction - 1);
};
using SingleFormat = Interchange<24, 8>;
using DoubleFormat = Interchange<53, 11>;

// Rounds (-1)^negative * (significand + s) / 2^63 * 2^exponent, 0 <= s < 1 and s > 0 exactly
// when `sticky`, to the format F: nearest, ties to even, once, at the subnormal precision below
// the normal range. Precondition: bit 63 of the significand set; |exponent| < 2^20. A result
// beyond the largest finite value is infinity and raises overflow.
template <typename F>
constexpr std::uint64_t RoundToInterchange(bool negative, int exponent, std::uint64_t significand, bool sticky) {
  assert((significand & kIntegerBit) != 0);
  const int biased = exponent + F::kBias;
  if (biased >= F::kMaxField) {  // 2^(emax + 1) or more: nothing rounds it back into range
    RaiseFlags(kOverflowFlag);
    return F::kInfinity | (negative ? F::kSign : 0);
  }
  // Bits below the result's last place: 64 - precision for a normal result, and 1 - biased more
  // for a subnormal one (its last place is that of the smallest normal).
  const int drop = biased >= 1 ? 64 - F::kPrecisionBits : 64 - F::kPrecisionBits + (1 - biased);
  std::uint64_t kept;
  bool round_bit, below;
  if (drop > 64) {
    kept = 0;
    round_bit = false;
    below = true;
  } else if (drop == 64) {
    kept = 0;
    round_bit = true;  // bit 63
    below = sticky || (significand << 1) != 0;
  } else {
    kept = significand >> drop;
    round_bit = ((significand >> (drop - 1)) & 1) != 0;
    below = sticky || (significand & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0;
  }
  kept += static_cast<std::uint64_t>(round_bit &
                                     (below | ((kept & 1) != 0)));  // as arithmetic: no branch on the round-up
  // Pack: a normal `kept` holds the hidden bit at place kFraction, so adding it to the field
  // biased - 1 gives the biased exponent; a carry to 2^precision moves on to the next exponent,
  // and a subnormal rounded up to 2^kFraction becomes the smallest normal by itself.
  const std::uint64_t field = biased >= 1 ? static_cast<std::uint64_t>(biased - 1) : 0;
  std::uint64_t bits = (field << F::kFraction) + kept;
  if (bits >= F::kInfinity) {
    RaiseFlags(kOverflowFlag);
    bits = F::kInfinity;
  }
  return bits | (negative ? F::kSign : 0);
}

// The same rounding of (-1)^negative * value * 2^exponent for a nonzero 128-bit whole number:
// normalized so that bit 127 is set, its high word is the significand and its low word is below
// the result's last place for either format (64 bits under the significand's 64), where only
// whether it is zero matters.
template <typename F>
constexpr std::uint64_t RoundToInterchange(bool negative, int exponent, U128 value) {
  assert(!IsZero(value));
  const int shift = CountLeadingZeros(value);
  const U128 normal = ShiftLeft(value, shift);
  return RoundToInterchange<F>(negative, exponent + 127 - shift, normal.hi, normal.lo != 0);
}

// Loads a value of the format F exactly (FLD m32 / m64). A signaling NaN raises invalid and is
// made quiet; a NaN keeps its sign and the high bits of its payload.
template <typename F>
constexpr Extended FromInterchange(std::uint64_t bits) {
  const bool negative = (bits & F::kSign) != 0;
  const int field = static_cast<int>((bits >> F::kFraction) & static_cast<unsigned>(F::kMaxField));
  const std::uint64_t fraction = bits & F::kFractionMask;
  constexpr int kUp = 63 - F::kFraction;  // the fraction's place under the integer bit
  if (field != 0 && field != F::kMaxField) {
    return Make(negative, field - F::kBias + kBias, kIntegerBit | (fraction << kUp));
  }
  if (field == 0) {
    if (fraction == 0) return Zero(negative);
    // Subnormal: fraction * 2^(1 - bias - kFraction); normalized, its bit 63 is the integer bit.
    const int shift = std::countl_zero(fraction);
    return Make(negative, (1 - F::kBias) - (shift - kUp) + kBias, fraction << shift);
  }
  if (fraction == 0) return Infinity(negative);
  if ((fraction & F::kQuietBit) == 0) RaiseFlags(kInvalidFlag);
  return Make(negative, kExponentMask, kIntegerBit | ((fraction | F::kQuietBit) << kUp));
}

// The special cases, out of line (basic.cpp). Each takes the operands the fast path declined.
Extended AddSpecial(Extended a, Extended b, bool subtract);
Extended MultiplySpecial(Extended a, Extended b);
Extended DivideSpecial(Extended a, Extended b);
Extended RoundToIntegerSpecial(Extended x);
Extended ScaleSpecial(Extended x, Extended i);
std::uint64_t StoreSpecialSingle(Extended x);
std::uint64_t StoreSpecialDouble(Extended x);
bool LessUnordered();  // raises invalid; false

// The order key of a finite or infinite magnitude: the biased exponent (0 read as 1, where
// subnormals and pseudo-denormals share the scale of the smallest normals) above the significand.
constexpr U128 MagnitudeKey(Extended x) {
  const int biased = BiasedExponentOf(x);
  return U128{static_cast<std::uint64_t>(biased == 0 ? 1 : biased), x.significand};
}
// Unordered for the x87: a NaN or an encoding it has no value for.
constexpr bool IsUnordered(Extended x) {
  const Kind kind = KindOf(x);
  return kind == Kind::kNaN || kind == Kind::kUnsupported;
}

}  // namespace detail

// --- Loads (exact) ------------------------------------------------------------------------------

// FLD m32. Exact; a signaling NaN raises invalid and loads made quiet.
inline Extended FromSingle(float x) { return detail::FromInterchange<detail::SingleFormat>(BitCast<std::uint32_t>(x)); }
// FLD m64. Exact; a signaling NaN raises invalid and loads made quiet.
inline Extended FromDouble(double x) {
  return detail::FromInterchange<detail::DoubleFormat>(BitCast<std::uint64_t>(x));
}
// The integer n, exact for every n (FILD m64 reads n < 2^63; the values from 2^63 up load as the
// C++ conversion of the x87 backend gives them, n itself, which 64 significand bits hold).
constexpr Extended FromUint64(std::uint64_t n) {
  if (n == 0) return Zero(false);
  const int shift = std::countl_zero(n);
  return Make(false, kBias + 63 - shift, n << shift);
}

// --- Sign, classification, comparison (exact) ---------------------------------------------------

// FABS, FCHS: the sign bit alone, for every encoding (NaNs too); raise nothing.
constexpr Extended Abs(Extended x) {
  return Extended{x.significand, static_cast<std::uint16_t>(x.sign_exponent & kExponentMask)};
}
constexpr Extended Negate(Extended x) {
  return Extended{x.significand, static_cast<std::uint16_t>(x.sign_exponent ^ kSignBit)};
}

// x == 0 (either zero; a pseudo-denormal is no zero).
constexpr bool IsZero(Extended x) { return BiasedExponentOf(x) == 0 && x.significand == 0; }
// A NaN or an encoding without value: what an x87 comparison finds unordered.
constexpr bool IsNaN(Extended x) { return detail::IsUnordered(x); }
// x < 0 and x > 0: false for zeros and NaN.
constexpr bool IsNegative(Extended x) { return SignOf(x) && !IsZero(x) && !IsNaN(x); }
constexpr bool IsPositive(Extended x) { return !SignOf(x) && !IsZero(x) && !IsNaN(x); }
constexpr bool IsInfinite(Extended x) { return BiasedExponentOf(x) == kExponentMask && x.significand == kIntegerBit; }
constexpr bool IsFinite(Extended x) { return BiasedExponentOf(x) != kExponentMask && !IsNaN(x); }

// a < b as FCOMI gives it (CF). Unordered: false, and invalid is raised.
inline bool Less(Extended a, Extended b) {
  if (detail::IsUnordered(a) || detail::IsUnordered(b)) return detail::LessUnordered();
  const bool na = SignOf(a), nb = SignOf(b);
  if (na != nb) return na && !(IsZero(a) && IsZero(b));  // -0 < +0 is false
  return na ? arith::Less(detail::MagnitudeKey(b), detail::MagnitudeKey(a))
            : arith::Less(detail::MagnitudeKey(a), detail::MagnitudeKey(b));
}
// !(a < b): a >= b for an ordered pair. Unordered: true, and invalid is raised.
inline bool NotLess(Extended a, Extended b) {
  if (detail::IsUnordered(a) || detail::IsUnordered(b)) return !detail::LessUnordered();
  return !Less(a, b);
}

// --- Rounded arithmetic -------------------------------------------------------------------------

// FADD: a + b rounded once.
inline Extended Add(Extended a, Extended b) {
  if (detail::IsNormal(a) && detail::IsNormal(b))
    return detail::AddFinite(detail::UnpackNormal(a), detail::UnpackNormal(b));
  if (IsZero(b) && detail::IsNormal(a)) return a;  // x + 0, inline: the loop adds C = 0 in most runs
  return detail::AddSpecial(a, b, false);
}
// FSUB: a - b rounded once.
inline Extended Subtract(Extended a, Extended b) {
  if (detail::IsNormal(a) && detail::IsNormal(b)) {
    detail::Finite nb = detail::UnpackNormal(b);
    nb.negative = !nb.negative;
    return detail::AddFinite(detail::UnpackNormal(a), nb);
  }
  if (IsZero(b) && detail::IsNormal(a)) return a;  // x - 0, inline: the power's fraction y - i for i = 0
  return detail::AddSpecial(a, b, true);
}
// x + 1 rounded once (FLD1, FADD). For a normal 0 < x < 1 (the power's 2^|f| - 1) the sum is
// formed directly: 1 is the larger operand, of the same sign, and x lies 1 to 64 places below it.
inline Extended AddOne(Extended x) {
  const int e = BiasedExponentOf(x) - kBias;  // x in [2^e, 2^(e + 1))
  if (detail::IsNormal(x) && !SignOf(x) && e < 0 && e >= -64) {
    const int distance = -e;
    // {2^63 + x.significand >> distance, the bits shifted out} / 2^127, exactly.
    const std::uint64_t hi = kIntegerBit | (distance == 64 ? 0 : x.significand >> distance);
    const std::uint64_t lo = distance == 64 ? x.significand : x.significand << (64 - distance);
    return RoundPack(false, 0, U128{hi, lo}, false);
  }
  return Add(x, One());
}

// FMUL: a * b rounded once.
inline Extended Multiply(Extended a, Extended b) {
  if (detail::IsNormal(a) && detail::IsNormal(b))
    return detail::MultiplyFinite(detail::UnpackNormal(a), detail::UnpackNormal(b));
  return detail::MultiplySpecial(a, b);
}

// FMUL, then FADD: a * b rounded once, then c added and rounded once (the term of a pass). For
// normal a, b whose rounded product is normal, that product goes on to the addition unpacked (c
// = 0 leaves it as it is: x + 0 is x for a nonzero x); every other operand by Multiply and Add.
inline Extended MultiplyThenAdd(Extended a, Extended b, Extended c) {
  if (detail::IsNormal(a) && detail::IsNormal(b)) {
    const detail::Unrounded p = detail::MultiplyExact(detail::UnpackNormal(a), detail::UnpackNormal(b));
    const detail::Rounded r = detail::RoundNormal(p.exponent + kBias, p.significand, false);
    if (p.exponent + kBias >= 1 && r.field <= kMaxBiasedExponent) [[likely]] {
      if (IsZero(c)) return Make(p.negative, r.field, r.significand);
      if (detail::IsNormal(c)) {
        return detail::AddFinite(detail::Finite{p.negative, r.field - kBias, r.significand}, detail::UnpackNormal(c));
      }
    }
  }
  return Add(Multiply(a, b), c);
}

// FDIV: a / b rounded once; a finite nonzero a over zero is an infinity with the zero-divide flag.
inline Extended Divide(Extended a, Extended b) {
  if (detail::IsNormal(a) && detail::IsNormal(b))
    return detail::DivideFinite(detail::UnpackNormal(a), detail::UnpackNormal(b));
  return detail::DivideSpecial(a, b);
}
// 1 / x rounded once (FLD1, FDIV): the binary64 fast path where it decides (binary64.hpp), else
// the division.
inline Extended Reciprocal(Extended x) {
  Extended r;
  if (detail::ReciprocalBinary64(x, &r)) [[likely]]
    return r;
  return Divide(One(), x);
}

// FRNDINT: x rounded to an integer, nearest, ties to even; the sign is kept (-0.25 gives -0).
inline Extended RoundToInteger(Extended x) {
  if (!detail::IsNormal(x)) return detail::RoundToIntegerSpecial(x);
  const int e = BiasedExponentOf(x) - kBias;  // 2^e <= |x| < 2^(e+1)
  if (e >= 63) return x;                      // no fraction bits
  if (e < -1) return Zero(SignOf(x));         // |x| < 1/2
  if (e == -1) {                              // 1/2 <= |x| < 1: the tie 1/2 goes to 0 (even)
    return x.significand == kIntegerBit ? Zero(SignOf(x)) : Make(SignOf(x), kBias, kIntegerBit);
  }
  // 0 <= e <= 62: the units bit is bit 63 - e, the 63 - e bits below it are the fraction.
  const int units = 63 - e;
  const std::uint64_t unit = std::uint64_t{1} << units;
  const std::uint64_t half = unit >> 1;
  const std::uint64_t fraction = x.significand & (unit - 1);
  std::uint64_t whole = x.significand - fraction;
  int biased = BiasedExponentOf(x);
  if (fraction > half || (fraction == half && (whole & unit) != 0)) {
    whole += unit;
    if (whole == 0) {  // carried out of bit 63: 2^(e+1)
      whole = kIntegerBit;
      ++biased;
    }
  }
  return Make(SignOf(x), biased, whole);
}

// FSCALE: x * 2^trunc(i), i truncated toward zero, rounded only when the result falls below the
// normal range; an overflow gives infinity and the overflow flag. Infinite and NaN i as FSCALE
// takes them; any finite i is accepted (beyond 2^16 in magnitude it gives what 2^16 gives: a
// result far outside the range either way).
inline Extended Scale(Extended x, Extended i) {
  if (!detail::IsNormal(x) || !(detail::IsNormal(i) || IsZero(i))) return detail::ScaleSpecial(x, i);
  const int ei = BiasedExponentOf(i) - kBias;
  int k = 0;
  if (ei >= 16) {
    k = 1 << 16;
  } else if (ei >= 0 && !IsZero(i)) {
    k = static_cast<int>(i.significand >> (63 - ei));
  }
  if (SignOf(i)) k = -k;
  const int biased = BiasedExponentOf(x) + k;
  if (biased >= 1 && biased <= kMaxBiasedExponent) return Make(SignOf(x), biased, x.significand);
  return RoundPack(SignOf(x), biased - kBias, U128{x.significand, 0}, false);
}

// --- Stores ---------------------------------------------------------------------------------------

// FSTP m32: nearest-even, subnormal singles rounded once, overflow to infinity with the flag; a
// NaN keeps its sign and the high 23 bits of its payload (a signaling one raises invalid).
inline std::uint32_t StoreSingleBits(Extended x) {
  if (detail::IsNormal(x)) {
    return static_cast<std::uint32_t>(
        detail::RoundToInterchange<detail::SingleFormat>(SignOf(x), BiasedExponentOf(x) - kBias, x.significand, false));
  }
  return static_cast<std::uint32_t>(detail::StoreSpecialSingle(x));
}
inline float StoreSingle(Extended x) { return BitCast<float>(StoreSingleBits(x)); }
// FLD m32, FADD, FSTP m32: x + s rounded to 64 bits, then stored to single (s no signaling NaN:
// arith/extended.hpp). For a normal x and a normal s the exact sum goes from AddExact to the
// 64-bit rounding and then to the single's, with no Extended made between them; every other
// operand by Add and StoreSingle.
inline float AddAndStoreSingle(Extended x, float s) {
  const SingleFields fields = FieldsOf(s);
  assert(fields.IsFinite() || fields.fraction == 0 || (fields.fraction >> 22) != 0);  // no signaling NaN
  if (detail::IsNormal(x) && fields.biased != 0 && fields.biased != SingleFields::kMaxBiased) {
    const detail::Finite single{fields.negative, fields.exponent() + SingleFields::kFractionBits,
                                std::uint64_t{fields.significand()} << 40};
    const detail::Unrounded v = detail::AddExact(detail::UnpackNormal(x), single);
    if (IsZero(v.significand)) return BitCast<float>(std::uint32_t{0});  // x - x is +0
    const detail::Rounded r = detail::RoundNormal(v.exponent + kBias, v.significand, v.sticky);
    if (v.exponent + kBias >= 1 && r.field <= kMaxBiasedExponent) [[likely]] {
      return BitCast<float>(static_cast<std::uint32_t>(
          detail::RoundToInterchange<detail::SingleFormat>(v.negative, r.field - kBias, r.significand, false)));
    }
    return StoreSingle(RoundPack(v.negative, v.exponent, v.significand, v.sticky));
  }
  return StoreSingle(Add(x, FromSingle(s)));
}
// FSTP m64, likewise at double precision.
inline double StoreDouble(Extended x) {
  const std::uint64_t bits = detail::IsNormal(x)
                                 ? detail::RoundToInterchange<detail::DoubleFormat>(SignOf(x),
                                                                                    BiasedExponentOf(x) - kBias,
                                                                                    x.significand, false)
                                 : detail::StoreSpecialDouble(x);
  return BitCast<double>(bits);
}

// FLD m64, FSTP m32: one rounding from double to single.
inline float DoubleToSingle(double x) { return StoreSingle(FromDouble(x)); }
// FILD m32, FSTP m32: the integer rounded once to single.
inline float SingleFromInt32(std::int32_t n) {
  const bool negative = n < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
                                           : static_cast<std::uint64_t>(n);
  return StoreSingle(negative ? Negate(FromUint64(magnitude)) : FromUint64(magnitude));
}
// The index step: n + 1 formed in Extended (rounded to 64 bits) and stored as a single.
inline float StepSingle(float n) {
  // Unpack: n = m * 2^e with m the 24-bit significand (hidden bit included).
  const SingleFields fields = FieldsOf(n);
  const int e = fields.exponent();
  std::uint32_t bits;
  if (fields.biased != 0 && e >= -40 && e <= 38) {
    // Fast path: normal n with 2^-17 <= |n| < 2^62 (e in -40..38). On the grid of the smaller of
    // n's last place and 1, 2^grid, both n and 1 are integers below 2^63, and so is n + 1: exact
    // in Extended's 64 bits, so the x87's rounding to Extended changes nothing and the store to
    // single is the one rounding.
    // Where floats round once to binary32 (FLT_EVAL_METHOD 0) and the mode is to nearest, that is
    // one binary32 addition: n + 1 is neither subnormal (a nonzero sum is a multiple of
    // 2^-40 at least) nor is n, so flush-to-zero and denormals-are-zero cannot touch it, and there
    // is no product to contract. Else in integers.
    if (kBinary64Paths && detail::Binary64RoundsToNearest()) return n + 1.0f;
    const std::uint64_t m = fields.significand();
    const int grid = e < 0 ? e : 0;
    const std::uint64_t x = m << (e - grid), one = std::uint64_t{1} << (0 - grid);
    bool negative = false;
    std::uint64_t sum;
    if (!fields.negative) {
      sum = x + one;
    } else if (x > one) {
      sum = x - one;
      negative = true;
    } else {
      sum = one - x;
    }
    if (sum == 0) {
      bits = 0;  // -1 + 1 is +0 at round to nearest
    } else {
      const int shift = std::countl_zero(sum);
      bits = static_cast<std::uint32_t>(
          detail::RoundToInterchange<detail::SingleFormat>(negative, grid + 63 - shift, sum << shift, false));
    }
  } else {
    // Every other n (zeros, subnormals, the far ends of the range, infinities, NaNs) step by
    // step as the x87 does.
    bits = StoreSingleBits(AddOne(FromSingle(n)));
  }
  return BitCast<float>(bits);
}

}  // namespace torvek::arith::soft
