// The software backend's basic operations, one table of them with an operand generator aimed at
// each one's hard cases, shared by the conformance tests (tests/arith/soft_basic_test.cpp against
// the x87, soft_basic_digest_test.cpp on every target) and the long sweep
// (tests/exhaustive/soft_basic_sweep.cpp).
//
// A case draws its operands from a seeded generator (the same sequence on every machine),
// computes the software result with the software flags cleared first and, where there is an x87,
// the x87 result (soft_basic_x87.hpp); the two are compared bit for bit, failure flags included.
// The generators spread the operands over every exponent range (the subnormals, both ends of the
// normal range, the middle), with significands of several shapes (uniform, runs of ones, a few
// bits, every pattern next to a rounding boundary: exact ties, one unit either side) and a share
// of zeros, infinities, NaNs and encodings without value; each operation adds the operand
// relations that make it hard (cancellation and every alignment for the sum, products and
// quotients at the overflow and underflow thresholds, the store's overflow boundary, halves for
// round to integer, ...).
#pragma once

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "arith/single.hpp"
#include "arith/soft/basic.hpp"
#include "arith/soft/decimal.hpp"

#if TORVEK_HAVE_X87
#define TORVEK_SOFT_BASIC_X87 1
#include "soft_basic_x87.hpp"
#else
#define TORVEK_SOFT_BASIC_X87 0
#endif

namespace torvek::arith::soft_basic_cases {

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
  if (cut > 64) cut = 64;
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
//
// Every generator draws in one fixed order (one draw per statement, or sequenced by the
// operators), so that the stream is the same whatever order a compiler evaluates arguments in.
inline std::uint64_t Significand(Rng& rng) {
  switch (rng.Range(0, 5)) {
    case 0:
    case 1: return rng.Next();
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
    case 4: {
      const int cut = rng.Range(1, 63);
      return BoundaryBits(rng, rng.Next(), cut);
    }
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
    case 8: {                                                                      // unnormal
      const int biased = BiasedExponent(rng);
      return soft::Make(negative, biased, Significand(rng) & ~soft::kIntegerBit);
    }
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

// The operands of one case (each operation reads the fields it takes).
struct Operands {
  Bits a, b, c;
  std::uint64_t word = 0;  // an integer, or the bits of a float or double operand
  std::uint64_t word2 = 0;
  int scale = 0;
  bool negative = false;
};

// One result: an Extended value, or the bits of a float, double or truth value in `word`, and
// the failure flags the operation raised.
struct Outcome {
  Bits value;
  std::uint64_t word = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct OperationCase {
  const char* name;
  Operands (*draw)(Rng& rng);
  Outcome (*soft)(const Operands& o);
#if TORVEK_SOFT_BASIC_X87
  Outcome (*x87)(const Operands& o);
#endif
  std::string (*describe)(const Operands& o);
};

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
inline std::string Describe(const Outcome& r) {
  return Hex(r.value) + " / " + Hex(r.word) + " flags " + std::to_string(r.flags);
}

// The software result of `f` (an Extended, or bits in a word) with the flags it raised.
template <typename F>
Outcome Soft(F f) {
  soft::ClearFailureFlags();
  Outcome r;
  if constexpr (std::is_same_v<decltype(f()), Bits>) {
    r.value = f();
  } else {
    r.word = static_cast<std::uint64_t>(f());
  }
  r.flags = soft::FailureFlags();
  return r;
}
#if TORVEK_SOFT_BASIC_X87
namespace ref = x87_reference;
template <typename T>
Outcome FromX87(const ref::Result<T>& x) {
  Outcome r;
  if constexpr (std::is_same_v<T, Bits>) {
    r.value = x.value;
  } else {
    r.word = static_cast<std::uint64_t>(x.value);
  }
  r.flags = x.flags;
  return r;
}
#define TORVEK_X87(...) [](const Operands& o) { return FromX87(__VA_ARGS__); },
#else
#define TORVEK_X87(...)
#endif

// The seed of an operation's draws: FNV-1a of its name, the same on every machine.
inline std::uint64_t Seed(const char* name) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (; *name != 0; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 0x100000001B3u;
  return h;
}

#if TORVEK_SOFT_BASIC_X87
// Whether the x87 of the run may give another result than the processor's for this draw. Under
// qemu-user (the i386 tests) the x87 is qemu's model of one, which takes another operand than the
// processor when FSCALE has two NaN operands (the processor gives the quiet NaN of the two, or
// the one with the larger significand, as its other arithmetic does; qemu mostly the second).
// Those draws are not compared there; the software results for them are still held to the
// processor's by the recorded digests (soft_basic_digest_test).
inline bool X87ModelDiffers([[maybe_unused]] const OperationCase& c, [[maybe_unused]] const Operands& o) {
#if defined(TORVEK_X87_EMULATED)
  return std::string(c.name) == "Scale" && soft::IsNaN(o.a) && soft::IsNaN(o.b);
#else
  return false;
#endif
}

// Compares the two backends on one draw; false (with `why`, when given) on a difference.
inline bool Check(const OperationCase& c, Rng& rng, std::string* why) {
  const Operands o = c.draw(rng);
  if (X87ModelDiffers(c, o)) return true;
  const Outcome s = c.soft(o), r = c.x87(o);
  if (s == r) return true;
  if (why) *why = c.describe(o) + ": soft " + Describe(s) + ", x87 " + Describe(r);
  return false;
}
#endif

inline std::uint32_t SingleBits(float x) { return arith::BitCast<std::uint32_t>(x); }
inline std::uint64_t DoubleBits(double x) { return arith::BitCast<std::uint64_t>(x); }
inline float Single(std::uint64_t word) { return arith::BitCast<float>(static_cast<std::uint32_t>(word)); }
inline double Double(std::uint64_t word) { return arith::BitCast<double>(word); }

inline std::string DescribeAB(const Operands& o) { return Hex(o.a) + ", " + Hex(o.b); }
inline std::string DescribeABC(const Operands& o) { return Hex(o.a) + ", " + Hex(o.b) + ", " + Hex(o.c); }
inline std::string DescribeAWord(const Operands& o) { return Hex(o.a) + ", " + Hex(o.word); }
inline std::string DescribeA(const Operands& o) { return Hex(o.a); }
inline std::string DescribeWord(const Operands& o) { return Hex(o.word); }
inline std::string DescribeWords(const Operands& o) { return Hex(o.word) + ", " + Hex(o.word2); }
inline std::string DescribeDecimal(const Operands& o) {
  std::string text = o.negative ? "-" : "";
  text += std::to_string(o.word) + "e" + std::to_string(o.scale);
  return text;
}

inline Operands Pair(Bits a, Bits b) {
  Operands o;
  o.a = a;
  o.b = b;
  return o;
}
inline Operands One(Bits a) { return Pair(a, a); }
inline Operands Word(std::uint64_t word, std::uint64_t word2 = 0) {
  Operands o;
  o.word = word;
  o.word2 = word2;
  return o;
}

inline float RandomSingle(Rng& rng) {
  std::uint32_t u = static_cast<std::uint32_t>(rng.Next());
  if (rng.Percent(50)) {  // exponents where the index step and the store are hard
    const int e = rng.Range(-2, 30);
    u = (u & 0x807FFFFFu) | (static_cast<std::uint32_t>(127 + e) << 23);
  }
  return arith::BitCast<float>(u);
}

// The classifications as a bit set.
template <typename Z, typename N, typename P, typename F, typename I, typename Q>
std::uint64_t Classes(Bits a, Z zero, N negative, P positive, F finite, I infinite, Q nan) {
  return (zero(a) ? 1u : 0u) | (negative(a) ? 2u : 0u) | (positive(a) ? 4u : 0u) | (finite(a) ? 8u : 0u) |
         (infinite(a) ? 16u : 0u) | (nan(a) ? 32u : 0u);
}

inline Operands DrawAddition(Rng& rng) {
  const Bits a = Operand(rng);
  return Pair(a, Addend(rng, a));
}

inline const std::vector<OperationCase>& Cases() {
  static const std::vector<OperationCase> cases = {
      {"Add", DrawAddition, [](const Operands& o) { return Soft([&] { return soft::Add(o.a, o.b); }); },
       TORVEK_X87(ref::Add(o.a, o.b)) DescribeAB},
      {"Subtract", DrawAddition, [](const Operands& o) { return Soft([&] { return soft::Subtract(o.a, o.b); }); },
       TORVEK_X87(ref::Subtract(o.a, o.b)) DescribeAB},
      {"AddOne",
       [](Rng& rng) {
         if (!rng.Percent(60)) return One(Operand(rng));
         const int e = rng.Range(-70, 70);
         return One(Normal(rng, rng.Coin(), 16383 + e));
       },
       [](const Operands& o) { return Soft([&] { return soft::AddOne(o.a); }); },
       TORVEK_X87(ref::AddOne(o.a)) DescribeA},
      {"Multiply",
       [](Rng& rng) {
         const Bits a = Operand(rng);
         return Pair(a, Factor(rng, a, false));
       },
       [](const Operands& o) { return Soft([&] { return soft::Multiply(o.a, o.b); }); },
       TORVEK_X87(ref::Multiply(o.a, o.b)) DescribeAB},
      {"MultiplyThenAdd",
       [](Rng& rng) {
         // The product at every place of the range (its rounding near overflow and underflow too)
         // and the addend at every alignment with the rounded product, cancellation included.
         const Bits a = Operand(rng);
         Operands o = Pair(a, Factor(rng, a, false));
         if (rng.Percent(20)) {
           o.c = rng.Coin() ? soft::Zero(rng.Coin()) : Operand(rng, 40);
         } else {
           o.c = Addend(rng, soft::Multiply(o.a, o.b));
         }
         return o;
       },
       [](const Operands& o) { return Soft([&] { return soft::MultiplyThenAdd(o.a, o.b, o.c); }); },
       TORVEK_X87(ref::MultiplyThenAdd(o.a, o.b, o.c)) DescribeABC},
      {"Divide",
       [](Rng& rng) {
         const Bits a = Operand(rng);
         return Pair(a, Factor(rng, a, true));
       },
       [](const Operands& o) { return Soft([&] { return soft::Divide(o.a, o.b); }); },
       TORVEK_X87(ref::Divide(o.a, o.b)) DescribeAB},
      {"Reciprocal", [](Rng& rng) { return One(Operand(rng)); },
       [](const Operands& o) { return Soft([&] { return soft::Reciprocal(o.a); }); },
       TORVEK_X87(ref::Reciprocal(o.a)) DescribeA},
      {"RoundToInteger",
       [](Rng& rng) {
         if (!rng.Percent(70)) return One(Operand(rng));
         // Fractions at every place, halves and their neighbours.
         const int e = rng.Range(-3, 65);
         const int units = 63 - e;
         const bool negative = rng.Coin();
         return One(
             soft::Make(negative, 16383 + e, BoundaryBits(rng, rng.Next(), units < 0 ? 0 : units) | soft::kIntegerBit));
       },
       [](const Operands& o) { return Soft([&] { return soft::RoundToInteger(o.a); }); },
       TORVEK_X87(ref::RoundToInteger(o.a)) DescribeA},
      {"Scale",
       [](Rng& rng) {
         const Bits x = Operand(rng);
         const int choice = rng.Range(0, 9);
         if (choice < 6) {  // an integer that takes x to any exponent, the range's ends included
           const int target = choice < 2   ? rng.Range(16380, 16386)
                              : choice < 4 ? rng.Range(-16450, -16375)
                                           : rng.Range(-17000, 17000);
           const int k = target - (soft::BiasedExponentOf(x) - 16383);
           const Bits i = soft::FromUint64(static_cast<std::uint64_t>(k < 0 ? -k : k));
           return Pair(x, k < 0 ? soft::Negate(i) : i);
         }
         if (choice < 8) {  // any value: fractions truncate, large ones overflow
           if (!rng.Percent(70)) return Pair(x, Operand(rng, 40));
           const int e = rng.Range(-3, 30);
           return Pair(x, Normal(rng, rng.Coin(), 16383 + e));
         }
         const int e = rng.Range(0, 14);
         return Pair(x, Normal(rng, rng.Coin(), 16383 + e));
       },
       [](const Operands& o) { return Soft([&] { return soft::Scale(o.a, o.b); }); },
       TORVEK_X87(ref::Scale(o.a, o.b)) DescribeAB},
      {"StoreSingle", [](Rng& rng) { return One(ForStore(rng, 24, -126, 127)); },
       [](const Operands& o) { return Soft([&] { return SingleBits(soft::StoreSingle(o.a)); }); },
       TORVEK_X87(ref::StoreSingle(o.a)) DescribeA},
      {"AddAndStoreSingle",
       [](Rng& rng) {
         // A single of any kind but a signaling NaN (the operation takes none: a signaling NaN's
         // quiet bit is set) and an Extended at every alignment with it (cancellation and sums at
         // the single's rounding boundaries and overflow included), or of any kind.
         std::uint32_t bits = SingleBits(RandomSingle(rng));
         if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0) bits |= 0x00400000u;
         const float s = Single(bits);
         Operands o = Word(bits);
         switch (rng.Range(0, 4)) {
           case 0: o.a = Operand(rng, 30); break;
           case 1: o.a = ForStore(rng, 24, -126, 127); break;
           default: o.a = Addend(rng, soft::FromSingle(s)); break;
         }
         return o;
       },
       [](const Operands& o) { return Soft([&] { return SingleBits(soft::AddAndStoreSingle(o.a, Single(o.word))); }); },
       TORVEK_X87(ref::AddAndStoreSingle(o.a, static_cast<std::uint32_t>(o.word))) DescribeAWord},
      {"StoreDouble", [](Rng& rng) { return One(ForStore(rng, 53, -1022, 1023)); },
       [](const Operands& o) { return Soft([&] { return DoubleBits(soft::StoreDouble(o.a)); }); },
       TORVEK_X87(ref::StoreDouble(o.a)) DescribeA},
      {"DoubleToSingle",
       [](Rng& rng) {
         std::uint64_t u = rng.Next();
         if (rng.Percent(70)) {  // the single's range and its rounding boundaries
           const int e = rng.Range(-152, 129);
           int cut = 29;
           if (e < -126) cut += -126 - e;
           u = BoundaryBits(rng, u, cut > 52 ? 52 : cut) & 0x800FFFFFFFFFFFFFu;
           u |= static_cast<std::uint64_t>(1023 + e) << 52;
         }
         return Word(u);
       },
       [](const Operands& o) { return Soft([&] { return SingleBits(soft::DoubleToSingle(Double(o.word))); }); },
       TORVEK_X87(ref::DoubleToSingle(o.word)) DescribeWord},
      {"SingleFromInt32",
       [](Rng& rng) {
         const auto magnitude = static_cast<std::uint32_t>(rng.Next() >> rng.Range(32, 63));
         return Word(rng.Coin() ? magnitude : 0u - magnitude);
       },
       [](const Operands& o) {
         return Soft([&] { return SingleBits(soft::SingleFromInt32(static_cast<std::int32_t>(o.word))); });
       },
       TORVEK_X87(ref::SingleFromInt32(static_cast<std::int32_t>(o.word))) DescribeWord},
      {"StepSingle",
       [](Rng& rng) {
         // The index as the loop has it: whole numbers of either sign up to past 2^24 (where the
         // step starts to round), quarters, and every other single.
         const int choice = rng.Range(0, 9);
         if (choice < 4) return Word(SingleBits(static_cast<float>(rng.Range(-(1 << 26), 1 << 26))));
         if (choice < 5) return Word(SingleBits(static_cast<float>(rng.Range(-64, 64)) * 0.25f));
         return Word(SingleBits(RandomSingle(rng)));
       },
       [](const Operands& o) { return Soft([&] { return SingleBits(soft::StepSingle(Single(o.word))); }); },
       TORVEK_X87(ref::StepSingle(static_cast<std::uint32_t>(o.word))) DescribeWord},
      {"FromSingle",
       [](Rng& rng) { return Word(static_cast<std::uint32_t>(rng.Next() >> (rng.Coin() ? 0 : rng.Range(0, 31)))); },
       [](const Operands& o) { return Soft([&] { return soft::FromSingle(Single(o.word)); }); },
       TORVEK_X87(ref::FromSingle(static_cast<std::uint32_t>(o.word))) DescribeWord},
      {"FromDouble",
       [](Rng& rng) {
         const std::uint64_t u = rng.Next() >> (rng.Coin() ? 0 : rng.Range(0, 63));
         return Word(rng.Coin() ? u : u | 0x7FF0000000000000u);
       },
       [](const Operands& o) { return Soft([&] { return soft::FromDouble(Double(o.word)); }); },
       TORVEK_X87(ref::FromDouble(o.word)) DescribeWord},
      {"FromUint64", [](Rng& rng) { return Word(rng.Next() >> rng.Range(0, 63)); },
       [](const Operands& o) { return Soft([&] { return soft::FromUint64(o.word); }); },
       TORVEK_X87(ref::FromUint64(o.word)) DescribeWord},
      {"Abs", [](Rng& rng) { return One(Operand(rng, 50)); },
       [](const Operands& o) { return Soft([&] { return soft::Abs(o.a); }); }, TORVEK_X87(ref::Abs(o.a)) DescribeA},
      {"Negate", [](Rng& rng) { return One(Operand(rng, 50)); },
       [](const Operands& o) { return Soft([&] { return soft::Negate(o.a); }); },
       TORVEK_X87(ref::Negate(o.a)) DescribeA},
      {"Compare",
       [](Rng& rng) {
         const Bits a = Operand(rng, 30);
         switch (rng.Range(0, 3)) {
           case 0: return Pair(a, a);
           case 1: {
             const bool negative = rng.Coin();
             const auto step = static_cast<std::uint64_t>(rng.Range(-1, 1));
             return Pair(a, soft::Make(negative, soft::BiasedExponentOf(a), a.significand + step));
           }
           case 2: return Pair(a, soft::IsZero(a) ? soft::Zero(!soft::SignOf(a)) : soft::Negate(a));
           default: return Pair(a, Operand(rng, 30));
         }
       },
       // Less in bit 0 and NotLess in bit 1; an unordered pair raises invalid in each.
       [](const Operands& o) {
         return Soft([&] { return (soft::Less(o.a, o.b) ? 1u : 0u) | (soft::NotLess(o.a, o.b) ? 2u : 0u); });
       },
       TORVEK_X87([&] {
         const auto r = ref::Compare(o.a, o.b);
         const bool less = r.value.below && !r.value.unordered;
         return ref::Result<unsigned>{(less ? 1u : 0u) | (less ? 0u : 2u), r.flags};
       }()) DescribeAB},
      {"Classify", [](Rng& rng) { return One(Operand(rng, 60)); },
       [](const Operands& o) {
         return Soft([&] {
           return Classes(
               o.a, [](Bits x) { return soft::IsZero(x); }, soft::IsNegative, soft::IsPositive, soft::IsFinite,
               soft::IsInfinite, soft::IsNaN);
         });
       },
       // The x87 backend's classifications compare, which may raise invalid; the software ones
       // read bits and raise nothing.
       TORVEK_X87((ref::Result<std::uint64_t>{Classes(o.a, ref::IsZero, ref::IsNegative, ref::IsPositive, ref::IsFinite,
                                                      ref::IsInfinite, ref::IsNaN),
                                              0})) DescribeA},
      {"SingleCompare",
       [](Rng& rng) {
         const float a = RandomSingle(rng);
         const float b = rng.Coin() ? a : rng.Coin() ? -a : RandomSingle(rng);
         return Word(SingleBits(a), SingleBits(b));
       },
       [](const Operands& o) {
         return Soft([&] {
           const float a = Single(o.word), b = Single(o.word2);
           return (arith::SingleLessOrEqual(a, b) ? 1u : 0u) | (arith::SingleIsZero(a) ? 4u : 0u);
         });
       },
       // The x87 backend compares singles with SSE, as IEEE 754 says.
       TORVEK_X87([&] {
         const float a = Single(o.word), b = Single(o.word2);
         return ref::Result<unsigned>{(a <= b ? 1u : 0u) | (a == 0.0f ? 4u : 0u), 0};
       }()) DescribeWords},
      {"ScaleDecimal",
       [](Rng& rng) {
         Operands o = Word(rng.Next() >> rng.Range(0, 63));
         o.scale = rng.Range(arith::kMinDecimalScale, arith::kMaxDecimalScale);
         return o;
       },
       [](const Operands& o) { return Soft([&] { return soft::ScaleDecimal(o.word, o.scale); }); },
       TORVEK_X87((ref::Result<Bits>{ref::ScaleDecimal(o.word, o.scale), 0})) DescribeDecimal},
      {"DecimalToSingle",
       [](Rng& rng) {
         constexpr std::uint64_t kLow = 100000000000000000u, kSpan = 900000000000000000u;
         Operands o = Word(kLow + rng.Next() % kSpan);
         switch (rng.Range(0, 3)) {
           case 0:  // near the overflow of double (1.797...E308) and of single (3.4028235E38)
             o.word = rng.Coin() ? 179769313486231570u + rng.Next() % 40 : 340282356779733000u + rng.Next() % 2000;
             o.scale = o.word < 200000000000000000u ? 291 : 21;
             break;
           case 1: o.scale = rng.Range(-66, -55); break;    // the single's subnormals and below
           case 2: o.scale = rng.Range(-346, -320); break;  // the double's subnormals
           default: o.scale = rng.Range(arith::kMinDecimalScale, arith::kMaxDecimalScale); break;
         }
         o.negative = rng.Coin();
         return o;
       },
       // The single's bits, and bit 32 for an overflow.
       [](const Operands& o) {
         return Soft([&] {
           const arith::DecimalConversion d = soft::DecimalToSingle(o.negative, o.word, o.scale);
           return d.overflow ? std::uint64_t{1} << 32 : SingleBits(d.value);
         });
       },
       TORVEK_X87([&] {
         const ref::DecimalSingle d = ref::DecimalToSingle(o.negative, o.word, o.scale);
         return ref::Result<std::uint64_t>{d.overflow ? std::uint64_t{1} << 32 : d.bits, 0};
       }()) DescribeDecimal},
  };
  return cases;
}

#undef TORVEK_X87

}  // namespace torvek::arith::soft_basic_cases
