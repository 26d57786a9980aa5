// The power's 2^y in the software backend (TwoToThe, arith/soft/exp2.hpp): its result and flags
// are its steps', against an MPFR model of the steps on exponents of every shape the power meets
// (and the hardest fractions, the ties of each rounding, the ends of each path), and against the
// x87 backend's TwoToThe where there is one; its binary64 path (each variant) declines where it
// must, and the steps give those results; no rounding mode of a caller reaches a result, in a
// settings scope or outside one.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "arith/soft/soft_backend.hpp"
#include "soft_transcendental_reference.hpp"
#if TORVEK_TEST_HAVE_X87
#include "arith/x87/x87_backend.hpp"
#endif

namespace torvek::arith::soft {
namespace {

struct F2xm1Case {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};
constexpr F2xm1Case kHardF2xm1[] = {
#include "soft_transcendental_hard_f2xm1.inc"
};

std::string Hex(Extended x) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}

// The result and the failure flags of one TwoToThe.
struct Outcome {
  Extended value;
  std::uint8_t flags;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
Outcome Soft(Extended y) {
  ClearFailureFlags();
  const Extended r = TwoToThe(y);
  const Outcome o{r, FailureFlags()};
  ClearFailureFlags();
  return o;
}
Outcome Model(Extended y) {
  bool overflow = false;
  const Extended r = reference::ReferenceTwoToThe(y, &overflow);
  return {r, static_cast<std::uint8_t>(overflow ? kOverflowFlag : 0)};
}
std::string Describe(const Outcome& o) { return Hex(o.value) + " flags " + std::to_string(o.flags); }

#if TORVEK_TEST_HAVE_X87
// The x87 backend's TwoToThe under the run's settings, with the failure flags it raised.
Outcome X87(Extended y) {
  const x87::RunSettingsScope settings;
  x87::ClearExceptionFlags();
  x87::Extended v = x87::FromBits(y);
  x87::CompleteHere(v);
  x87::Extended r = x87::TwoToThe(v);
  x87::CompleteHere(r);
  const std::uint8_t flags = static_cast<std::uint8_t>(x87::FailureFlags());
  return {x87::ToBits(r), flags};
}
#endif

using reference::RandomPowerExponent;
using reference::Sum;

TEST(TwoToThe, IsItsStepsOnExponentsOfEveryShape) {
  std::mt19937_64 rng(2027);
  int differences = 0, decided = 0;
  constexpr int kSamples = 60000;
  for (int k = 0; k < kSamples; ++k) {
    const Extended y = RandomPowerExponent(rng);
    const Outcome got = Soft(y), want = Model(y);
    if (!(got == want) && ++differences <= 10) {
      ADD_FAILURE() << "2^" << Hex(y) << ": " << Describe(got) << ", the steps " << Describe(want);
    }
#if TORVEK_TEST_HAVE_X87
    const Outcome x87 = X87(y);
    if (!(x87 == want) && ++differences <= 10) ADD_FAILURE() << "x87 2^" << Hex(y) << ": " << Describe(x87);
#endif
    Extended r;
    decided += detail::TwoToTheBinary64(y, &r) ? 1 : 0;
  }
  EXPECT_EQ(differences, 0);
  std::printf("binary64 path: %d of %d decided\n", decided, kSamples);
  if (kBinary64Paths) {
    EXPECT_GT(decided, kSamples / 2);
  }
}

#if TORVEK_BINARY64_PATHS

using detail::IsDeclined;

// The variants this processor can run (the fused one where the fused multiply-add is an
// instruction, or a library call; x86-64 only when the processor has it).
struct Variant {
  const char* name;
  Extended (*two_to_the)(Extended);
};
std::vector<Variant> Variants() {
  std::vector<Variant> v{{"split", detail::TwoToTheBinary64Split}};
#if TORVEK_X86_FMA_DISPATCH
  if (!detail::ProcessorHasFma()) return v;
#endif
  v.push_back({"fused", detail::TwoToTheBinary64Fused});
  return v;
}

// Every decided result of each variant is the steps' result; what a variant declines, TwoToThe
// gives by the steps.
TEST(TwoToTheBinary64, EveryDecidedResultIsTheSteps) {
  for (const Variant& variant : Variants()) {
    std::mt19937_64 rng(99);
    int decided = 0, differences = 0;
    for (int k = 0; k < 30000; ++k) {
      const Extended y = RandomPowerExponent(rng);
      const Extended r = variant.two_to_the(y);
      if (IsDeclined(r)) continue;
      ++decided;
      const Outcome want = Model(y);
      if (!(Outcome{r, 0} == want) && ++differences <= 10) {
        ADD_FAILURE() << variant.name << " 2^" << Hex(y) << ": " << Hex(r) << ", the steps " << Describe(want);
      }
    }
    EXPECT_EQ(differences, 0) << variant.name;
    EXPECT_GT(decided, 15000) << variant.name;
  }
}

// The rounding of F2XM1 inside 2^y is F2xm1Binary64's: a fraction whose 2^|f| - 1 lies within
// 2^-10.7 units of a midpoint is declined (the computation errs by 2^-8.23 units at most, so
// it lies within the window), one beyond 2^-7.1 units is decided, for f of either sign (on
// x86-64 the reciprocal of a negative fraction's power is an exact division and never declines);
// the hardest fractions are declined, and the steps round them. The fractions are those of
// y = i + f as Extended holds it (f's bits from y's last place up).
TEST(TwoToTheBinary64, DeclinesWithinTheWindowAndDecidesBeyond) {
  for (const Variant& variant : Variants()) {
    std::mt19937_64 rng(7);
    int near = 0, far = 0;
    for (int k = 0; k < 40000; ++k) {
      const long i = std::uniform_int_distribution<long>(-60, 60)(rng);
#if defined(__x86_64__)
      const bool negative = (rng() & 1) != 0;
#else
      const bool negative = false;
#endif
      const Extended draw = reference::RandomExtended(rng, negative, kBias - 12, kBias - 2);
      const Extended y = Sum(i, draw);
      const Extended whole = i < 0 ? Negate(FromUint64(static_cast<std::uint64_t>(-i)))
                                   : FromUint64(static_cast<std::uint64_t>(i));
      if (!(RoundToInteger(y) == whole) && !(i == 0 && IsZero(RoundToInteger(y)))) continue;
      const Extended f = Subtract(y, whole);  // exact: the split's fraction
      if (IsZero(f) || SignOf(f) != negative) continue;
      const double d = reference::F2xm1MidpointDistance(Abs(f));
      const Extended r = variant.two_to_the(y);
      if (d < std::exp2(-10.7)) {
        ++near;
        EXPECT_TRUE(IsDeclined(r)) << variant.name << " 2^" << Hex(y) << " at " << d;
      } else if (d > std::exp2(-7.1)) {
        ++far;
        EXPECT_FALSE(IsDeclined(r)) << variant.name << " 2^" << Hex(y) << " at " << d;
      }
    }
    EXPECT_GT(near, 15);
    EXPECT_GT(far, 25000);
    for (const F2xm1Case& c : kHardF2xm1) {
      const Extended f{c.significand, c.sign_exponent};
      for (const Extended y : {f, Negate(f)}) {
        EXPECT_TRUE(IsDeclined(variant.two_to_the(y))) << variant.name << " 2^" << Hex(y);
        EXPECT_EQ(Soft(y), Model(y)) << Hex(y);
      }
    }
  }
}

// The ends of each step, with the path each takes pinned: the split's ties (to even), the
// fraction's magnitude at 2^-128 (taken) and below (declined), sums 1 + m with m far below 1's
// last place (d = 64 places and more), the reciprocal of 1 + 2^-63, results at the bottom of the
// normal range and below it (rounded once to subnormals or to +0), at the top (taken) and beyond
// (declined: the overflow, with its flag, is the steps'), the range rule's edge |y| = 32767.5
// and 2^15 (answered before the binary64 path), and what is no normal number (declined).
TEST(TwoToTheBinary64, EndsOfEveryStep) {
  struct Case {
    const char* what;
    Extended y;
    bool decided;
  };
  const Extended half = Make(false, kBias - 1, kIntegerBit);
  const Extended tiny128 = Make(false, kBias - 128, kIntegerBit), tiny129 = Make(false, kBias - 129, ~std::uint64_t{0});
  const std::vector<Case> cases = {
      {"1/2 (the tie to 0)", half, true},
      {"-1/2", Negate(half), true},
      {"3/2 (the tie to 2)", Sum(1, half), true},
      {"-5/2 (the tie to -2)", Sum(-2, Negate(half)), true},
      {"7/2 (the tie to 4)", Sum(3, half), true},
      {"just above 1/2", Make(false, kBias - 1, kIntegerBit | 1), true},
      {"just below 1", Make(false, kBias - 1, ~std::uint64_t{0}), true},
      {"-(just below 1)", Make(true, kBias - 1, ~std::uint64_t{0}), true},
      {"2^-128", tiny128, true},
      {"-2^-128", Negate(tiny128), true},
      {"below 2^-128", tiny129, false},
      {"2^-64 (1 + m: d = 64)", Make(false, kBias - 64, kIntegerBit | 12345), true},
      {"2^-70 (d beyond 64)", Make(false, kBias - 70, kIntegerBit | 999), true},
      {"-1.1 2^-64 (1 / (1 + 2^-63))", Make(true, kBias - 64, 0x8CCCCCCCCCCCCCCDu), true},
      {"an integer: f = +0", Make(false, kBias + 4, 0xA000000000000000u), true},
      {"-16382: 2^-16382, the smallest normal", Negate(Make(false, kBias + 13, 0xFFF8000000000000u)), true},
      {"-16382.25: below the normal range, a subnormal", Sum(-16382, Negate(Make(false, kBias - 2, kIntegerBit))),
       true},
      {"-16444.9: the smallest subnormal's neighbourhood", Sum(-16445, Make(false, kBias - 4, 0xCCCCCCCCCCCCCCCDu)),
       true},
      {"-16446.6: rounds to +0", Sum(-16447, Make(false, kBias - 2, 0xCCCCCCCCCCCCCCCDu)), true},
      {"-16381.75", Sum(-16382, Make(false, kBias - 2, kIntegerBit)), true},
      {"16383.25: 2^16383.25, near the top", Sum(16383, Make(false, kBias - 2, kIntegerBit)), true},
      {"16383.75: i = 16384, f = -1/4, the top binade", Sum(16384, Negate(Make(false, kBias - 2, kIntegerBit))), true},
      {"16384.25: beyond the top", Sum(16384, Make(false, kBias - 2, kIntegerBit)), false},
      {"32767.5 (i = 32768: the overflow)", Make(false, kBias + 14, 0xFFFF000000000000u), false},
      {"-32767.5 (i = -32768: +0)", Make(true, kBias + 14, 0xFFFF000000000000u), true},
      {"2^15", Make(false, kBias + 15, kIntegerBit), false},
      {"-2^15", Make(true, kBias + 15, kIntegerBit), false},
      {"+0", Zero(false), false},
      {"-0", Zero(true), false},
      {"a subnormal", Make(true, 0, 12345), false},
  };
  for (const Variant& variant : Variants()) {
    for (const Case& c : cases) {
      const Extended r = variant.two_to_the(c.y);
      EXPECT_EQ(!IsDeclined(r), c.decided) << variant.name << " " << c.what;
      if (!IsDeclined(r)) {
        EXPECT_EQ(Outcome({r, 0}), Model(c.y)) << variant.name << " " << c.what;
      }
    }
  }
  for (const Case& c : cases) EXPECT_EQ(Soft(c.y), Model(c.y)) << c.what << " " << Hex(c.y);
}

// Under every rounding mode but to nearest, outside a settings scope and in one begun under that
// mode, the binary64 path declines (and the index step's binary32 addition is not made), and the
// results are those of rounding to nearest; a scope begun under nearest lets the paths compute,
// and gives the outer scope's reading back when it ends.
TEST(TwoToTheBinary64, AnotherRoundingModeChangesNothing) {
  std::mt19937_64 rng(5);
  std::vector<Extended> ys;
  std::vector<Outcome> nearest;
  std::vector<float> ns, steps;
  for (int k = 0; k < 300; ++k) {
    ys.push_back(RandomPowerExponent(rng));
    nearest.push_back(Soft(ys.back()));
    // An index whose step rounds (from 2^24 on, and next to each binade below): under another
    // mode it would round otherwise.
    const int e = std::uniform_int_distribution<int>(-4, 30)(rng);
    ns.push_back(std::ldexp(static_cast<float>((rng() >> 40) | (1u << 23)), e - 23) * ((rng() & 1) ? 1.0f : -1.0f));
    steps.push_back(StepSingle(ns.back()));
  }
  const int saved = std::fegetround();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const bool scoped : {false, true}) {
      ASSERT_EQ(std::fesetround(mode), 0);
      std::vector<Outcome> got;
      std::vector<float> stepped;
      bool declined = true;
      {
        std::optional<RunSettingsScope> scope;
        if (scoped) scope.emplace();
        for (std::size_t k = 0; k < ys.size(); ++k) {
          for (const Variant& variant : Variants()) declined = declined && IsDeclined(variant.two_to_the(ys[k]));
          got.push_back(Soft(ys[k]));
          stepped.push_back(StepSingle(ns[k]));
        }
      }
      std::fesetround(saved);
      EXPECT_TRUE(declined) << mode << (scoped ? " in a scope" : "");
      for (std::size_t k = 0; k < ys.size(); ++k) {
        EXPECT_EQ(got[k], nearest[k]) << mode << " 2^" << Hex(ys[k]);
        EXPECT_EQ(BitCast<std::uint32_t>(stepped[k]), BitCast<std::uint32_t>(steps[k])) << mode << " " << ns[k];
      }
    }
  }
  // Nested scopes: each reads the mode when it begins and gives the outer reading back.
  EXPECT_FALSE(detail::scope_rounds_to_nearest);
  {
    const RunSettingsScope outer;
    EXPECT_TRUE(detail::scope_rounds_to_nearest);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    {
      const RunSettingsScope inner;
      EXPECT_FALSE(detail::scope_rounds_to_nearest);
    }
    std::fesetround(saved);
    EXPECT_TRUE(detail::scope_rounds_to_nearest);
  }
  EXPECT_FALSE(detail::scope_rounds_to_nearest);
}

#if defined(__x86_64__)
// Flush-to-zero and denormals-are-zero (MXCSR) change no result and decline nothing more: no
// operand or intermediate of the path is subnormal; nor is the index step's sum or its operand.
TEST(TwoToTheBinary64, FlushToZeroChangesNothing) {
  std::mt19937_64 rng(11);
  std::vector<Extended> ys, before;
  std::vector<float> ns;
  std::vector<std::uint32_t> steps;
  for (int k = 0; k < 3000; ++k) {
    ys.push_back(RandomPowerExponent(rng));
    for (const Variant& variant : Variants()) before.push_back(variant.two_to_the(ys.back()));
    ns.push_back(std::ldexp(static_cast<float>((rng() >> 40) | (1u << 23)), static_cast<int>(rng() % 60) - 40));
    steps.push_back(BitCast<std::uint32_t>(StepSingle(ns.back())));
  }
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);  // FTZ, DAZ
  std::vector<Extended> after;
  std::vector<std::uint32_t> stepped;
  for (std::size_t k = 0; k < ys.size(); ++k) {
    for (const Variant& variant : Variants()) after.push_back(variant.two_to_the(ys[k]));
    stepped.push_back(BitCast<std::uint32_t>(StepSingle(ns[k])));
  }
  _mm_setcsr(saved);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], before[k]) << k;
  EXPECT_EQ(stepped, steps);
}
#endif

#else  // no binary64 paths here (doubles computed in the x87's registers)

TEST(TwoToTheBinary64, NoFastPathWhereDoublesAreNotRoundedOnce) {
  Extended r;
  EXPECT_FALSE(detail::TwoToTheBinary64(Make(false, kBias + 2, kIntegerBit | 12345), &r));
}

#endif

}  // namespace
}  // namespace torvek::arith::soft
