// The software backend's basic operations side by side with the x87: one table of operations,
// each with an operand generator aimed at its hard cases, shared by the fast conformance test
// (tests/arith/soft_basic_test.cpp) and the long sweep (tests/exhaustive/soft_basic_sweep.cpp).
//
// A case draws its operands from a seeded generator, computes the software result with the
// software flags cleared first, computes the x87 result (soft_basic_x87.hpp), and compares the
// bits and the failure flags. The generators spread the operands over every exponent range (the
// subnormals, both ends of the normal range, the middle), with significands of several shapes
// (uniform, runs of ones, a few bits, every pattern next to a rounding boundary: exact ties, one
// unit either side) and a share of zeros, infinities, NaNs and encodings without value; each
// operation adds the operand relations that make it hard (cancellation and every alignment for
// the sum, products and quotients at the overflow and underflow thresholds, the store's overflow
// boundary, halves for round to integer, ...).
#pragma once

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arith/soft/basic.hpp"
#include "arith/soft/decimal.hpp"
#include "soft_basic_x87.hpp"

namespace torvek::arith::soft_basic_cases {

namespace ref = x87_reference;
using Bits = ExtendedBits;

// xoshiro256** seeded through splitmix64: fast, and the same sequence on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& s : state_) {
      seed += 0x9E3779B97F4A7C15u;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      s = z ^ (z >> 31);
    }
  }
  std::uint64_t Next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }
  // Uniform in lo..hi (inclusive); hi - lo < 2^32.
  int Range(int lo, int hi) {
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
    return lo + static_cast<int>(((Next() >> 32) * span) >> 32);
  }
  bool Percent(int p) { return Range(0, 99) < p; }
  bool Coin() { return (Next() >> 63) != 0; }

 private:
  std::uint64_t state_[4];
};

// --- Operand shapes ------------------------------------------------------------------------------

// A 64-bit pattern whose low bits, below a random cut, sit at or next to a rounding boundary:
// exactly half a unit, half a unit plus or minus the lowest bit, zero, or all ones.
inline std::uint64_t BoundaryBits(Rng& rng, std::uint64_t high, int cut) {
  const std::uint64_t unit = cut >= 64 ? 0 : std::uint64_t{1} << cut;
  const std::uint64_t mask = cut >= 64 ? ~std::uint64_t{0} : unit - 1;
  const std::uint64_t half = cut == 0 ? 0 : std::uint64_t{1} << (cut - 1);
  std::uint64_t low = 0;
  switch (rng.Range(0, 4)) {
    case 0: low = half; break;
    case 1: low = half + 1; break;
    case 2: low = half - 1; break;
    case 3: low = 0; break;
    default: low = mask; break;
  }
  return (high & ~mask) | (low & mask);
}

// A significand of one of several shapes (the integer bit is left to the caller).
inline std::uint64_t Significand(Rng& rng) {
  switch (rng.Range(0, 5)) {
    case 0:
    case 1:
      return rng.Next();
    case 2: {  // a run of ones
      const int from = rng.Range(0, 63), length = rng.Range(1, 64);
      const std::uint64_t run = length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
      return run << from;
    }
    case 3: {  // a few bits
      std::uint64_t s = 0;
      for (int k = rng.Range(0, 3); k >= 0; --k) s |= std::uint64_t{1} << rng.Range(0, 63);
      return s;
    }
    case 4:
      return BoundaryBits(rng, rng.Next(), rng.Range(1, 63));
    default:  // near all ones or all zeros below the top
      return rng.Coin() ? ~std::uint64_t{0} - static_cast<std::uint64_t>(rng.Range(0, 3))
                        : static_cast<std::uint64_t>(rng.Range(0, 3));
  }
}

// A biased exponent: anywhere, near either end of the normal range, or near 1.
inline int BiasedExponent(Rng& rng) {
  switch (rng.Range(0, 3)) {
    case 0: return rng.Range(1, 0x7FFE);
    case 1: return rng.Range(1, 80);
    case 2: return rng.Range(0x7FFE - 80, 0x7FFE);
    default: return rng.Range(16383 - 80, 16383 + 80);
  }
}

inline Bits Normal(Rng& rng, bool negative, int biased) {
  return soft::Make(negative, biased, soft::kIntegerBit | Significand(rng));
}

// Any encoding: mostly normal numbers; `special` per cent of zeros, subnormals, infinities,
// NaNs, pseudo-denormals and encodings without value.
inline Bits Operand(Rng& rng, int special = 12) {
  const bool negative = rng.Coin();
  if (!rng.Percent(special)) return Normal(rng, negative, BiasedExponent(rng));
  switch (rng.Range(0, 9)) {
    case 0:
    case 1: return soft::Zero(negative);
    case 2:
    case 3:
    case 4: {  // subnormal
      const std::uint64_t s = (Significand(rng) & ~soft::kIntegerBit) >> rng.Range(0, 63);
      return soft::Make(negative, 0, s == 0 ? 1 : s);
    }
    case 5: return soft::Infinity(negative);
    case 6: {  // NaN, quiet or signaling
      const std::uint64_t payload = Significand(rng) & ~soft::kIntegerBit;
      return soft::Make(negative, 0x7FFF, soft::kIntegerBit | (payload == 0 ? 1 : payload));
    }
    case 7: return soft::Make(negative, 0, soft::kIntegerBit | Significand(rng));  // pseudo-denormal
    case 8: return soft::Make(negative, BiasedExponent(rng), Significand(rng) & ~soft::kIntegerBit);  // unnormal
    default: return soft::Make(negative, 0x7FFF, Significand(rng) & ~soft::kIntegerBit);  // pseudo-inf/NaN
  }
}

// b relative to a: every alignment (exponent distance 0 .. 130 and far beyond), the same or the
// other sign, and b's significand a's own, one bit away from it (cancellation), or unrelated.
inline Bits Addend(Rng& rng, Bits a) {
  if (rng.Percent(15)) return Operand(rng, 30);
  const int distance = rng.Percent(90) ? rng.Range(-3, 130) : rng.Range(-20000, 20000);
  const int biased = soft::BiasedExponentOf(a) - distance;
  std::uint64_t s;
  switch (rng.Range(0, 3)) {
    case 0: s = a.significand; break;
    case 1: s = a.significand ^ (std::uint64_t{1} << rng.Range(0, 63)); break;
    case 2: s = a.significand + static_cast<std::uint64_t>(rng.Range(-3, 3)); break;
    default: s = Significand(rng); break;
  }
  s |= soft::kIntegerBit;
  const bool negative = rng.Coin();
  if (biased < 1 || biased > 0x7FFE) return soft::Make(negative, 0, (s >> 1) >> rng.Range(0, 62));
  return soft::Make(negative, biased, s);
}

// b such that a * b (or a / b, with `quotient`) lands near the overflow threshold, the normal
// range's bottom, the subnormals' bottom, or anywhere.
inline Bits Factor(Rng& rng, Bits a, bool quotient) {
  if (rng.Percent(15)) return Operand(rng, 30);
  const int ea = soft::BiasedExponentOf(a) - 16383;
  int target;  // the result's unbiased exponent
  switch (rng.Range(0, 3)) {
    case 0: target = 16383 + rng.Range(-2, 1); break;
    case 1: target = -16382 + rng.Range(-3, 2); break;
    case 2: target = -16382 - rng.Range(55, 70); break;
    default: target = rng.Range(-16500, 16500); break;
  }
  const int eb = quotient ? ea - target : target - ea;
  const int biased = eb + 16383;
  if (biased < 1 || biased > 0x7FFE) return Operand(rng, 0);
  return Normal(rng, rng.Coin(), biased);
}

// --- Comparison of one result --------------------------------------------------------------------

inline std::string Hex(Bits x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04x:%016" PRIx64, x.sign_exponent, x.significand);
  return buffer;
}
inline std::string Hex(std::uint64_t x) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, x);
  return buffer;
}
inline std::string Hex(bool x) { return x ? "true" : "false"; }

// Compares a software result and its flags with the x87's; on a difference writes the operands
// (`describe()`, only then formed) and both results to `why` (when given).
template <typename Describe, typename T>
bool Same(Describe describe, T soft_value, std::uint8_t soft_flags, T x87_value, std::uint8_t x87_flags,
          std::string* why) {
  if (soft_value == x87_value && soft_flags == x87_flags) return true;
  if (why) {
    std::string text = describe();
    text += ": soft " + Hex(soft_value) + " flags " + std::to_string(soft_flags);
    text += ", x87 " + Hex(x87_value) + " flags " + std::to_string(x87_flags);
    *why = text;
  }
  return false;
}
inline auto Describe(Bits a) {
  return [a] { return Hex(a); };
}
inline auto Describe(Bits a, Bits b) {
  return [a, b] { return Hex(a) + ", " + Hex(b); };
}
inline auto Describe(std::uint64_t a) {
  return [a] { return Hex(a); };
}

// Runs `soft` with the software flags cleared; returns its value and flags.
template <typename F>
auto RunSoft(F f) {
  soft::ClearFailureFlags();
  auto value = f();
  return ref::Result<decltype(value)>{value, soft::FailureFlags()};
}

template <typename SoftOp, typename X87Op>
bool CheckBinary(Bits a, Bits b, SoftOp soft_op, X87Op x87_op, std::string* why) {
  const auto s = RunSoft([&] { return soft_op(a, b); });
  const auto r = x87_op(a, b);
  return Same(Describe(a, b), s.value, s.flags, r.value, r.flags, why);
}
template <typename SoftOp, typename X87Op>
bool CheckUnary(Bits a, SoftOp soft_op, X87Op x87_op, std::string* why) {
  const auto s = RunSoft([&] { return soft_op(a); });
  const auto r = x87_op(a);
  return Same(Describe(a), s.value, s.flags, r.value, r.flags, why);
}

inline std::uint32_t SingleBits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline std::uint64_t DoubleBits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Extended values next to the store boundary of a format of `precision` bits whose largest
// finite value has exponent `max_exponent`: the smallest magnitude that overflows,
// (2 - 2^-precision) * 2^max_exponent, a few Extended units either side of it.
inline Bits NearStoreLimit(Rng& rng, int precision, int max_exponent) {
  const std::uint64_t limit = ~std::uint64_t{0} << (63 - precision);  // precision + 1 ones
  const std::uint64_t s = limit + static_cast<std::uint64_t>(rng.Range(-4, 4));
  return soft::Make(rng.Coin(), 16383 + max_exponent, s | soft::kIntegerBit);
}

// Extended values where a format's rounding is hard: exponents over its whole subnormal and
// normal range and a little beyond, significands at the boundary of its last place.
inline Bits ForStore(Rng& rng, int precision, int min_exponent, int max_exponent) {
  switch (rng.Range(0, 5)) {
    case 0: return NearStoreLimit(rng, precision, max_exponent);
    case 1: return Operand(rng, 30);
    default: break;
  }
  const int e = rng.Range(min_exponent - precision - 3, max_exponent + 2);
  // The last place kept: bit 64 - precision for a normal result, higher for a subnormal one.
  int cut = 64 - precision;
  if (e < min_exponent) cut += min_exponent - e;
  const std::uint64_t s = BoundaryBits(rng, rng.Next(), cut > 64 ? 64 : cut) | soft::kIntegerBit;
  return soft::Make(rng.Coin(), 16383 + e, s);
}

// --- The operations ------------------------------------------------------------------------------

// The software operations whose names are overloaded (u128.hpp has an Add, a Divide, ...).
inline Bits SoftAdd(Bits a, Bits b) { return soft::Add(a, b); }
inline Bits SoftSubtract(Bits a, Bits b) { return soft::Subtract(a, b); }
inline Bits SoftMultiply(Bits a, Bits b) { return soft::Multiply(a, b); }
inline Bits SoftDivide(Bits a, Bits b) { return soft::Divide(a, b); }
inline Bits SoftScale(Bits x, Bits i) { return soft::Scale(x, i); }

struct OperationCase {
  const char* name;
  // Draws one set of operands and compares the two backends; false (with `why`) on a difference.
  bool (*check)(Rng& rng, std::string* why);
};

inline float RandomSingle(Rng& rng) {
  std::uint32_t u = static_cast<std::uint32_t>(rng.Next());
  if (rng.Percent(50)) {  // exponents where the index step and the store are hard
    const int e = rng.Range(-2, 30);
    u = (u & 0x807FFFFFu) | (static_cast<std::uint32_t>(127 + e) << 23);
  }
  return std::bit_cast<float>(u);
}

inline const std::vector<OperationCase>& Cases() {
  static const std::vector<OperationCase> cases = {
      {"Add",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng);
         return CheckBinary(a, Addend(rng, a), SoftAdd, ref::Add, why);
       }},
      {"Subtract",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng);
         return CheckBinary(a, Addend(rng, a), SoftSubtract, ref::Subtract, why);
       }},
      {"AddOne",
       [](Rng& rng, std::string* why) {
         Bits a = rng.Percent(60) ? Normal(rng, rng.Coin(), 16383 + rng.Range(-70, 70)) : Operand(rng);
         return CheckUnary(a, soft::AddOne, ref::AddOne, why);
       }},
      {"Multiply",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng);
         return CheckBinary(a, Factor(rng, a, false), SoftMultiply, ref::Multiply, why);
       }},
      {"Divide",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng);
         return CheckBinary(a, Factor(rng, a, true), SoftDivide, ref::Divide, why);
       }},
      {"Reciprocal",
       [](Rng& rng, std::string* why) { return CheckUnary(Operand(rng), soft::Reciprocal, ref::Reciprocal, why); }},
      {"RoundToInteger",
       [](Rng& rng, std::string* why) {
         Bits a = Operand(rng);
         if (rng.Percent(70)) {  // fractions at every place, halves and their neighbours
           const int e = rng.Range(-3, 65);
           const int units = 63 - e;
           a = soft::Make(rng.Coin(), 16383 + e,
                          BoundaryBits(rng, rng.Next(), units < 0 ? 0 : units) | soft::kIntegerBit);
         }
         return CheckUnary(a, soft::RoundToInteger, ref::RoundToInteger, why);
       }},
      {"Scale",
       [](Rng& rng, std::string* why) {
         const Bits x = Operand(rng);
         Bits i;
         const int choice = rng.Range(0, 9);
         if (choice < 6) {  // an integer that takes x to any exponent, the range's ends included
           const int target = choice < 2 ? rng.Range(16380, 16386)
                              : choice < 4 ? rng.Range(-16450, -16375)
                                           : rng.Range(-17000, 17000);
           const int k = target - (soft::BiasedExponentOf(x) - 16383);
           i = soft::FromUint64(static_cast<std::uint64_t>(k < 0 ? -k : k));
           if (k < 0) i = soft::Negate(i);
         } else if (choice < 8) {  // any value: fractions truncate, large ones overflow
           i = rng.Percent(70) ? Normal(rng, rng.Coin(), 16383 + rng.Range(-3, 30)) : Operand(rng, 40);
         } else {
           i = soft::Make(rng.Coin(), 16383 + rng.Range(0, 14), soft::kIntegerBit | Significand(rng));
         }
         return CheckBinary(x, i, SoftScale, ref::Scale, why);
       }},
      {"StoreSingle",
       [](Rng& rng, std::string* why) {
         const Bits x = ForStore(rng, 24, -126, 127);
         const auto s = RunSoft([&] { return SingleBits(soft::StoreSingle(x)); });
         const auto r = ref::StoreSingle(x);
         return Same(Describe(x), std::uint64_t{s.value}, s.flags, std::uint64_t{r.value}, r.flags, why);
       }},
      {"StoreDouble",
       [](Rng& rng, std::string* why) {
         const Bits x = ForStore(rng, 53, -1022, 1023);
         const auto s = RunSoft([&] { return DoubleBits(soft::StoreDouble(x)); });
         const auto r = ref::StoreDouble(x);
         return Same(Describe(x), s.value, s.flags, r.value, r.flags, why);
       }},
      {"DoubleToSingle",
       [](Rng& rng, std::string* why) {
         std::uint64_t u = rng.Next();
         if (rng.Percent(70)) {  // the single's range and its rounding boundaries
           const int e = rng.Range(-152, 129);
           int cut = 29;
           if (e < -126) cut += -126 - e;
           u = BoundaryBits(rng, u, cut > 52 ? 52 : cut) & 0x800FFFFFFFFFFFFFu;
           u |= static_cast<std::uint64_t>(1023 + e) << 52;
         }
         const double d = std::bit_cast<double>(u);
         const auto s = RunSoft([&] { return SingleBits(soft::DoubleToSingle(d)); });
         const auto r = ref::DoubleToSingle(d);
         return Same(Describe(u), std::uint64_t{s.value}, s.flags, std::uint64_t{r.value}, r.flags, why);
       }},
      {"SingleFromInt32",
       [](Rng& rng, std::string* why) {
         const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng.Next() >> rng.Range(32, 63)) *
                                                  (rng.Coin() ? 1u : 0xFFFFFFFFu));
         const auto s = RunSoft([&] { return SingleBits(soft::SingleFromInt32(n)); });
         const auto r = ref::SingleFromInt32(n);
         return Same([n] { return std::to_string(n); }, std::uint64_t{s.value}, s.flags, std::uint64_t{r.value}, r.flags, why);
       }},
      {"StepSingle",
       [](Rng& rng, std::string* why) {
         const float n = RandomSingle(rng);
         const auto s = RunSoft([&] { return SingleBits(soft::StepSingle(n)); });
         const auto r = ref::StepSingle(n);
         return Same(Describe(std::uint64_t{SingleBits(n)}), std::uint64_t{s.value}, s.flags, std::uint64_t{r.value},
                     r.flags, why);
       }},
      {"FromSingle",
       [](Rng& rng, std::string* why) {
         const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng.Next() >> (rng.Coin() ? 0 : rng.Range(0, 31))));
         const auto s = RunSoft([&] { return soft::FromSingle(f); });
         const auto r = ref::FromSingle(f);
         return Same(Describe(std::uint64_t{SingleBits(f)}), s.value, s.flags, r.value, r.flags, why);
       }},
      {"FromDouble",
       [](Rng& rng, std::string* why) {
         const std::uint64_t u = rng.Next() >> (rng.Coin() ? 0 : rng.Range(0, 63));
         const double d = std::bit_cast<double>(rng.Coin() ? u : u | 0x7FF0000000000000u);
         const auto s = RunSoft([&] { return soft::FromDouble(d); });
         const auto r = ref::FromDouble(d);
         return Same(Describe(DoubleBits(d)), s.value, s.flags, r.value, r.flags, why);
       }},
      {"FromUint64",
       [](Rng& rng, std::string* why) {
         const std::uint64_t n = rng.Next() >> rng.Range(0, 63);
         const auto s = RunSoft([&] { return soft::FromUint64(n); });
         const auto r = ref::FromUint64(n);
         return Same(Describe(n), s.value, s.flags, r.value, r.flags, why);
       }},
      {"AbsNegate",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng, 50);
         return CheckUnary(a, soft::Abs, ref::Abs, why) && CheckUnary(a, soft::Negate, ref::Negate, why);
       }},
      {"Compare",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng, 30);
         Bits b;
         switch (rng.Range(0, 3)) {
           case 0: b = a; break;
           case 1: b = soft::Make(rng.Coin(), soft::BiasedExponentOf(a), a.significand + static_cast<std::uint64_t>(rng.Range(-1, 1))); break;
           case 2: b = soft::IsZero(a) ? soft::Zero(!soft::SignOf(a)) : soft::Negate(a); break;
           default: b = Operand(rng, 30); break;
         }
         const auto s_less = RunSoft([&] { return soft::Less(a, b); });
         const auto s_not_less = RunSoft([&] { return soft::NotLess(a, b); });
         const auto r = ref::Compare(a, b);
         const bool unordered = r.value.below && r.value.equal && r.value.unordered;
         const bool less = r.value.below && !unordered;
         return Same([a, b] { return "Less " + Hex(a) + ", " + Hex(b); }, s_less.value, s_less.flags, less, r.flags, why) &&
                Same([a, b] { return "NotLess " + Hex(a) + ", " + Hex(b); }, s_not_less.value, s_not_less.flags, !less,
                     r.flags, why);
       }},
      {"Classify",
       [](Rng& rng, std::string* why) {
         const Bits a = Operand(rng, 60);
         const std::uint64_t s = (soft::IsZero(a) ? 1u : 0u) | (soft::IsNegative(a) ? 2u : 0u) |
                                 (soft::IsPositive(a) ? 4u : 0u) | (soft::IsFinite(a) ? 8u : 0u) |
                                 (soft::IsInfinite(a) ? 16u : 0u) | (soft::IsNaN(a) ? 32u : 0u);
         const std::uint64_t r = (ref::IsZero(a) ? 1u : 0u) | (ref::IsNegative(a) ? 2u : 0u) |
                                 (ref::IsPositive(a) ? 4u : 0u) | (ref::IsFinite(a) ? 8u : 0u) |
                                 (ref::IsInfinite(a) ? 16u : 0u) | (ref::IsNaN(a) ? 32u : 0u);
         return Same(Describe(a), s, 0, r, 0, why);
       }},
      {"SingleCompare",
       [](Rng& rng, std::string* why) {
         const float a = RandomSingle(rng);
         const float b = rng.Coin() ? a : rng.Coin() ? -a : RandomSingle(rng);
         const std::uint64_t s = (soft::SingleLessOrEqual(a, b) ? 1u : 0u) | (soft::SingleIsPositive(a) ? 2u : 0u) |
                                 (soft::SingleIsZero(a) ? 4u : 0u);
         const std::uint64_t r = (a <= b ? 1u : 0u) | (a > 0.0f ? 2u : 0u) | (a == 0.0f ? 4u : 0u);
         return Same([a, b] { return Hex(std::uint64_t{SingleBits(a)}) + ", " + Hex(std::uint64_t{SingleBits(b)}); }, s, 0, r,
                     0, why);
       }},
      {"ScaleDecimal",
       [](Rng& rng, std::string* why) {
         const std::uint64_t n = rng.Next() >> rng.Range(0, 63);
         const int scale = rng.Range(ref::kMinDecimalScale, ref::kMaxDecimalScale);
         const auto s = RunSoft([&] { return soft::ScaleDecimal(n, scale); });
         const Bits r = ref::ScaleDecimal(n, scale);
         return Same([n, scale] { return Hex(n) + " e" + std::to_string(scale); }, s.value, s.flags, r, 0, why);
       }},
      {"DecimalToSingle",
       [](Rng& rng, std::string* why) {
         constexpr std::uint64_t kLow = 100000000000000000u, kSpan = 900000000000000000u;
         std::uint64_t n = kLow + rng.Next() % kSpan;
         int scale;
         switch (rng.Range(0, 3)) {
           case 0:  // near the overflow of double (1.797...E308) and of single (3.4028235E38)
             n = rng.Coin() ? 179769313486231570u + rng.Next() % 40 : 340282356779733000u + rng.Next() % 2000;
             scale = n < 200000000000000000u ? 291 : 21;
             break;
           case 1: scale = rng.Range(-66, -55); break;  // the single's subnormals and below
           case 2: scale = rng.Range(-346, -320); break;  // the double's subnormals
           default: scale = rng.Range(ref::kMinDecimalScale, ref::kMaxDecimalScale); break;
         }
         const bool negative = rng.Coin();
         const auto s = RunSoft([&] {
           const soft::DecimalSingle d = soft::DecimalToSingle(negative, n, scale);
           return (std::uint64_t{d.overflow} << 32) | (d.overflow ? 0 : SingleBits(d.value));
         });
         const ref::DecimalSingle r = ref::DecimalToSingle(negative, n, scale);
         const std::uint64_t rv = (std::uint64_t{r.overflow} << 32) | (r.overflow ? 0 : r.bits);
         return Same(
             [negative, n, scale] {
               std::string text = negative ? "-" : "";
               text += std::to_string(n) + " e" + std::to_string(scale);
               return text;
             },
             s.value, s.flags, rv, 0, why);
       }},
  };
  return cases;
}

}  // namespace torvek::arith::soft_basic_cases
