// The software backend's binary64 fast paths (arith/soft/binary64.hpp): their table and
// coefficients against MPFR, their rounding test at its edges, their results against correctly
// rounded references (random and hardest-to-round arguments), the integer paths taking over where
// they decline, and the environment they need: rounding to nearest (any other mode declines),
// flush-to-zero changing nothing, and no contraction of a product into a following addition.
#include "arith/soft/binary64_arithmetic.hpp"  // first: contraction off here, as in the paths

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "arith/soft/soft_backend.hpp"
#include "soft_transcendental_reference.hpp"

namespace torvek::arith::soft {
namespace {

#if TORVEK_BINARY64_PATHS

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

using detail::DoubleDouble;
using detail::IsDeclined;
using detail::RoundedSignificand;

// The variants this processor can run: the split one everywhere, the fused one where the fused
// multiply-add is an instruction or a library call (x86-64 only when the processor has it).
struct Variant {
  const char* name;
  Extended (*f2xm1)(Extended);
  Extended (*reciprocal)(Extended);
};
std::vector<Variant> Variants() {
  std::vector<Variant> v{{"split", detail::F2xm1Binary64Split, detail::ReciprocalBinary64Split}};
#if TORVEK_X86_FMA_DISPATCH
  if (!detail::ProcessorHasFma()) return v;
#endif
  v.push_back({"fused", detail::F2xm1Binary64Fused, detail::ReciprocalBinary64Fused});
  return v;
}

// ---- The table and the coefficients ----------------------------------------------------------

TEST(Binary64Tables, Exp2TableIsTwoToTheKOver512) {
  mpfr_t t, e, k, m, ln2, c2, exponent, rest;
  mpfr_inits2(600, t, e, k, m, ln2, c2, exponent, rest, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(ln2, MPFR_RNDN);
  mpfr_sqr(c2, ln2, MPFR_RNDN);
  mpfr_div_ui(c2, c2, 2, MPFR_RNDN);
  // The pair of a value: its nearest double and the nearest double to the rest.
  auto pair = [&](mpfr_t value, double hi, double lo, const char* name, int j) {
    EXPECT_EQ(hi, mpfr_get_d(value, MPFR_RNDN)) << name << " " << j;
    mpfr_sub_d(rest, value, hi, MPFR_RNDN);
    EXPECT_EQ(lo, mpfr_get_d(rest, MPFR_RNDN)) << name << " low part " << j;
  };
  for (int j = 0; j <= 256; ++j) {
    const detail::Exp2Binary64Entry& entry = detail::kExp2Binary64[j];
    mpfr_set_si_2exp(exponent, j, -9, MPFR_RNDN);
    mpfr_ui_pow(t, 2, exponent, MPFR_RNDN);
    mpfr_sub_ui(e, t, 1, MPFR_RNDN);
    mpfr_mul(k, t, ln2, MPFR_RNDN);
    mpfr_mul(m, t, c2, MPFR_RNDN);
    pair(e, entry.eh, entry.el, "E", j);
    pair(k, entry.kh, entry.kl, "K", j);
    pair(m, entry.mh, entry.ml, "M", j);
    EXPECT_EQ(entry.th, mpfr_get_d(t, MPFR_RNDN)) << j;
    // magic = 1.5 2^(e - 11) for eh in [2^e, 2^(e + 1)).
    if (j == 0) {
      EXPECT_EQ(entry.magic, 0.0);
    } else {
      int binade;
      std::frexp(entry.eh, &binade);
      EXPECT_EQ(entry.magic, std::ldexp(1.5, binade - 1 - 11)) << j;
    }
  }
  mpfr_clears(t, e, k, m, ln2, c2, exponent, rest, static_cast<mpfr_ptr>(nullptr));
}

TEST(Binary64Tables, CoefficientsAreLn2PowersOverFactorials) {
  mpfr_t c, f;
  mpfr_inits2(300, c, f, static_cast<mpfr_ptr>(nullptr));
  for (int i = 3; i <= 7; ++i) {
    mpfr_const_log2(c, MPFR_RNDN);
    mpfr_pow_ui(c, c, static_cast<unsigned long>(i), MPFR_RNDN);
    mpfr_fac_ui(f, static_cast<unsigned long>(i), MPFR_RNDN);
    mpfr_div(c, c, f, MPFR_RNDN);
    EXPECT_EQ(detail::kExp2Binary64Coefficients[i - 3], mpfr_get_d(c, MPFR_RNDN)) << "c" << i;
  }
  mpfr_clears(c, f, static_cast<mpfr_ptr>(nullptr));
}

// ---- The rounding test -------------------------------------------------------------------------

// RoundAtExponent at its window's edges: hi = 1.5 (the binade [1, 2), where the Extended's last
// place is 2^-63), lo a fraction of that place. Within 1/2 - window of hi's value it decides;
// beyond, up to the midpoint, it declines, and past the midpoint it decides the neighbour. The
// windows the paths use are the bounds their proofs give (2^-8.23 and 2^-36.7 units), rounded up:
// a window narrower than its proof's bound would accept results it cannot decide.
TEST(Binary64Rounding, WindowsArePinnedAtTheirEdges) {
  EXPECT_EQ(detail::kF2xm1Window, 0x1p-8);
  EXPECT_EQ(detail::kReciprocalWindow, 0x1p-36);
  constexpr double kUlp = 0x1p-63, kMagic = 0x1.8p-11;  // 1.5 2^(0 - 11)
  constexpr std::uint64_t kH = 0xC000000000000000u;     // 1.5 in units of 2^-63
  for (const double window : {0x1p-8, 0x1p-36}) {
    // A sixteenth of the window inside its edge, and a sixteenth beyond.
    const double inside = 0.5 - window * 1.0625, beyond = 0.5 - window * 0.9375;
    for (const int side : {1, -1}) {
      RoundedSignificand r{};
      // Inside the window's edge: decided, hi itself.
      ASSERT_TRUE(detail::RoundAtExponent(1.5, side * inside * kUlp, 0, kMagic, window, &r)) << window;
      EXPECT_EQ(r.significand, kH);
      EXPECT_EQ(r.exponent, 0);
      // Beyond it: undecided, on both sides of the midpoint.
      EXPECT_FALSE(detail::RoundAtExponent(1.5, side * beyond * kUlp, 0, kMagic, window, &r)) << window;
      EXPECT_FALSE(detail::RoundAtExponent(1.5, side * 0.5 * kUlp, 0, kMagic, window, &r)) << window;
      EXPECT_FALSE(detail::RoundAtExponent(1.5, side * (1 - beyond) * kUlp, 0, kMagic, window, &r)) << window;
      // Past the midpoint by more than the window: the neighbour.
      ASSERT_TRUE(detail::RoundAtExponent(1.5, side * (1 - inside) * kUlp, 0, kMagic, window, &r)) << window;
      EXPECT_EQ(r.significand, kH + static_cast<std::uint64_t>(side));
    }
  }
}

TEST(Binary64Rounding, DeclinesOutsideThePredictedBinade) {
  RoundedSignificand r{};
  // hi in another binade than the one predicted.
  EXPECT_FALSE(detail::RoundAtExponent(3.0, 0.0, 0, 0x1.8p-11, 0x1p-8, &r));
  // Rounding down out of [2^63, 2^64): 1 - 0.7 units lies in the binade below, whose unit is half.
  EXPECT_FALSE(detail::RoundAtExponent(1.0, -0.7 * 0x1p-63, 0, 0x1.8p-11, 0x1p-8, &r));
  // Up to 2^64 (the largest double of the binade plus 1.7 units of the Extended): the next binade.
  EXPECT_FALSE(detail::RoundAtExponent(0x1.fffffffffffffp0, 0x7FF * 0x1p-63 + 0.7 * 0x1p-63, 0, 0x1.8p-11, 0x1p-8, &r));
  // The same in hi's own binade, found from hi.
  ASSERT_TRUE(detail::RoundDecided(3.0, 0.3 * 0x1p-62, 0x1p-8, &r));
  EXPECT_EQ(r.exponent, 1);
  EXPECT_EQ(r.significand, 0xC000000000000000u);
}

// ---- F2XM1 -------------------------------------------------------------------------------------

// Every decided result is the correctly rounded one; the rest (about one in 2^7) the integer path
// gives, and soft::F2xm1 gives it. Arguments of every shape the power meets.
TEST(Binary64F2xm1, EqualsCorrectlyRoundedReferenceOnRandomSample) {
  for (const Variant& variant : Variants()) {
    std::mt19937_64 rng(2027);
    int decided = 0, tried = 0;
    for (int i = 0; i < 40000; ++i) {
      const Extended x = i % 2 == 0 ? reference::RandomF2xm1Argument(rng)
                                    : reference::RandomExtended(rng, false, kBias - 128, kBias - 2);
      const Extended expected = reference::ReferenceF2xm1(x);
      const Extended r = variant.f2xm1(x);
      ++tried;
      if (!IsDeclined(r)) {
        ++decided;
        EXPECT_EQ(r, expected) << variant.name << " 2^" << Hex(x) << " - 1";
      }
      EXPECT_EQ(F2xm1(x), expected) << Hex(x);
    }
    std::printf("%s: %d of %d decided\n", variant.name, decided, tried);
    EXPECT_GT(decided, tried * 3 / 4);  // the subnormals and the smallest arguments are declined
  }
}

// The rounding test end to end: an argument whose exact result lies within 2^-10.7 units of a
// midpoint is declined (the computed value is within the proved 2^-8.23 of the exact one, so
// within the window); one beyond 2^-7.1 units is decided. A planted wider window declines the
// latter; the hardest cases (within 2^-36 units) are declined, and soft::F2xm1 rounds them.
TEST(Binary64F2xm1, DeclinesWithinTheWindowAndDecidesBeyond) {
  for (const Variant& variant : Variants()) {
    std::mt19937_64 rng(7);
    int near = 0, far = 0;
    for (int i = 0; i < 30000; ++i) {
      const Extended x = reference::RandomExtended(rng, false, kBias - 12, kBias - 2);
      const double d = reference::F2xm1MidpointDistance(x);
      const Extended r = variant.f2xm1(x);
      if (d < std::exp2(-10.7)) {
        ++near;
        EXPECT_TRUE(IsDeclined(r)) << variant.name << " " << Hex(x) << " at " << d;
      } else if (d > std::exp2(-7.1)) {
        ++far;
        EXPECT_FALSE(IsDeclined(r)) << variant.name << " " << Hex(x) << " at " << d;
      }
    }
    EXPECT_GT(near, 20);
    EXPECT_GT(far, 25000);
    for (const F2xm1Case& c : kHardF2xm1) {
      const Extended x{c.significand, c.sign_exponent};
      EXPECT_TRUE(IsDeclined(variant.f2xm1(x))) << variant.name << " " << Hex(x);
      EXPECT_EQ(F2xm1(x), reference::ReferenceF2xm1(x)) << Hex(x);
    }
  }
}

// The table's nodes (r = 0 exactly) and their neighbours, the ends of the reduction (r = +-2^-10,
// the ties of 512 x), the boundary of the small path (2^-10) and the smallest argument taken.
TEST(Binary64F2xm1, NodesTiesAndEnds) {
  std::vector<Extended> xs;
  for (int k = 1; k <= 256; ++k) {
    for (const int twice : {2 * k - 1, 2 * k}) {  // the tie (k - 1/2)/512 and the node k/512
      const int length = 32 - std::countl_zero(static_cast<unsigned>(twice));
      const Extended x = Make(false, kBias - 10 + length - 1,
                              std::uint64_t{static_cast<unsigned>(twice)} << (64 - length));
      xs.push_back(x);
      if (x.significand != ~std::uint64_t{0} && !(x == Make(false, kBias - 1, kIntegerBit))) {
        xs.push_back(Make(false, BiasedExponentOf(x), x.significand + 1));
      }
      xs.push_back(x.significand == kIntegerBit ? Make(false, BiasedExponentOf(x) - 1, ~std::uint64_t{0})
                                                : Make(false, BiasedExponentOf(x), x.significand - 1));
    }
  }
  xs.push_back(Make(false, kBias - 128, kIntegerBit));
  xs.push_back(Make(false, kBias - 129, ~std::uint64_t{0}));  // below it: declined
  for (const Variant& variant : Variants()) {
    for (const Extended x : xs) {
      const Extended r = variant.f2xm1(x);
      if (!IsDeclined(r)) {
        EXPECT_EQ(r, reference::ReferenceF2xm1(x)) << variant.name << " " << Hex(x);
      }
    }
    EXPECT_TRUE(IsDeclined(variant.f2xm1(Make(false, kBias - 129, ~std::uint64_t{0}))));
    EXPECT_FALSE(IsDeclined(variant.f2xm1(Make(false, kBias - 128, kIntegerBit))));
  }
}

// What the fast path does not take goes to the integer path: zeros, subnormals, arguments below
// 2^-128, and unsupported encodings are declined, and soft::F2xm1 gives the reference.
TEST(Binary64F2xm1, DeclinedArgumentsTakeTheIntegerPath) {
  const Extended declined[] = {Zero(false),
                               Zero(true),
                               Make(false, 0, 1),
                               Make(false, 0, ~std::uint64_t{0} >> 1),
                               Make(false, 1, kIntegerBit),
                               Make(false, kBias - 200, kIntegerBit | 12345)};
  for (const Variant& variant : Variants()) {
    for (const Extended x : declined) EXPECT_TRUE(IsDeclined(variant.f2xm1(x))) << variant.name << " " << Hex(x);
  }
  for (const Extended x : declined) EXPECT_EQ(F2xm1(x), reference::ReferenceF2xm1(x)) << Hex(x);
}

// ---- The reciprocal ------------------------------------------------------------------------------

TEST(Binary64Reciprocal, EqualsTheDivisionOnRandomSample) {
  mpfr_t v;
  mpfr_init2(v, 300);
  for (const Variant& variant : Variants()) {
    std::mt19937_64 rng(99);
    int decided = 0;
    for (int i = 0; i < 100000; ++i) {
      const Extended x = i % 3 == 0 ? reference::RandomExtended(rng, (i & 1) != 0, 1, kMaxBiasedExponent)
                                    : reference::RandomExtended(rng, (i & 1) != 0, kBias - 2, kBias + 2);
      const Extended r = variant.reciprocal(x);
      const Extended expected = Divide(One(), x);
      if (!IsDeclined(r)) {
        ++decided;
        EXPECT_EQ(r, expected) << variant.name << " 1 / " << Hex(x);
      }
      if (i % 50 == 0) {  // the division itself against MPFR
        reference::SetExtended(v, x);
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
        EXPECT_EQ(expected, reference::RoundToExtended(v)) << Hex(x);
      }
      EXPECT_EQ(Reciprocal(x), expected) << Hex(x);
    }
    EXPECT_GT(decided, 99000) << variant.name;
  }
  mpfr_clear(v);
}

// The reciprocal's declined operands: powers of two and significands within 2^-52 of 1 (1/m then
// lies in another binade than 1/mh's), operands whose reciprocal is subnormal, and no value.
TEST(Binary64Reciprocal, DeclinedOperandsTakeTheDivision) {
  const Extended declined[] = {One(),
                               Make(true, kBias + 5, kIntegerBit),
                               Make(false, kBias, kIntegerBit | 0x7FF),
                               Make(false, kMaxBiasedExponent, kIntegerBit | 1),
                               Make(false, 0x7FFD, ~std::uint64_t{0}),
                               Make(false, 0, 12345),
                               Zero(false),
                               Infinity(true)};
  for (const Variant& variant : Variants()) {
    for (const Extended x : declined) EXPECT_TRUE(IsDeclined(variant.reciprocal(x))) << variant.name << " " << Hex(x);
    // The last binade taken: its reciprocals the smallest normals.
    const Extended last = Make(false, 0x7FFC, 0xC000000000000000u);
    EXPECT_EQ(variant.reciprocal(last), Divide(One(), last));
  }
  for (const Extended x : declined) {
    ClearFailureFlags();
    const Extended r = Reciprocal(x);
    const std::uint8_t flags = FailureFlags();
    ClearFailureFlags();
    EXPECT_EQ(r, Divide(One(), x)) << Hex(x);
    ClearFailureFlags();
    (void)Divide(One(), x);
    EXPECT_EQ(flags, FailureFlags()) << Hex(x);
    ClearFailureFlags();
  }
}

// ---- The environment -----------------------------------------------------------------------------

// Under every rounding mode but to nearest the probe says so and the fast paths decline, and the
// results are those of rounding to nearest: no caller's mode reaches them.
TEST(Binary64Environment, OtherRoundingModesDeclineAndChangeNothing) {
  ASSERT_TRUE(detail::RoundsToNearest());
  std::mt19937_64 rng(5);
  std::vector<Extended> xs, ys, f2xm1, reciprocal;
  for (int i = 0; i < 200; ++i) {
    xs.push_back(reference::RandomExtended(rng, false, kBias - 12, kBias - 2));
    ys.push_back(reference::RandomExtended(rng, false, kBias - 3, kBias + 3));
    f2xm1.push_back(F2xm1(xs.back()));
    reciprocal.push_back(Reciprocal(ys.back()));
  }
  const int saved = std::fegetround();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const bool probe = detail::RoundsToNearest();
    std::vector<bool> declined;
    std::vector<Extended> got_f, got_r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      for (const Variant& variant : Variants()) {
        declined.push_back(IsDeclined(variant.f2xm1(xs[i])) && IsDeclined(variant.reciprocal(ys[i])));
      }
      got_f.push_back(F2xm1(xs[i]));
      got_r.push_back(Reciprocal(ys[i]));
    }
    std::fesetround(saved);
    EXPECT_FALSE(probe) << mode;
    for (const bool d : declined) EXPECT_TRUE(d) << mode;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      EXPECT_EQ(got_f[i], f2xm1[i]) << mode << " " << Hex(xs[i]);
      EXPECT_EQ(got_r[i], reciprocal[i]) << mode << " " << Hex(ys[i]);
    }
  }
}

#if defined(__x86_64__)
// Flush-to-zero and denormals-are-zero (MXCSR) change no result and decline nothing more: no
// operand or intermediate of the paths is subnormal.
TEST(Binary64Environment, FlushToZeroChangesNothing) {
  std::mt19937_64 rng(11);
  std::vector<Extended> xs, before;
  for (int i = 0; i < 2000; ++i) {
    xs.push_back(i % 2 == 0 ? reference::RandomF2xm1Argument(rng)
                            : reference::RandomExtended(rng, false, kBias - 128, kBias - 120));
    for (const Variant& variant : Variants()) before.push_back(variant.f2xm1(xs.back()));
  }
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);  // FTZ, DAZ
  std::vector<Extended> after;
  for (const Extended x : xs) {
    for (const Variant& variant : Variants()) after.push_back(variant.f2xm1(x));
  }
  _mm_setcsr(saved);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}
#endif

// A product followed by an addition must round twice: contracted into one fused operation,
// Fast2Sum(1, b c) with b = c = 1 + 2^-27 (b c = 1 + 2^-26 + 2^-54, rounded to 1 + 2^-26) would
// give the error 2^-54 of the product in place of the sum's 0. The probe is compiled as the fused
// variants are (for the fused multiply-add, where the target chooses it at run time), in a file
// that includes binary64_arithmetic.hpp as the paths' files do.
TORVEK_FMA_TARGET [[gnu::noinline]] DoubleDouble ContractionProbe(double a, double b, double c) {
  return detail::Fast2Sum(a, b * c);
}
TEST(Binary64Environment, NoProductIsContractedIntoAnAddition) {
  volatile double one = 1.0, factor = 1 + 0x1p-27;
#if TORVEK_X86_FMA_DISPATCH
  if (!detail::ProcessorHasFma()) GTEST_SKIP() << "no fused multiply-add here";
#endif
  const DoubleDouble s = ContractionProbe(one, factor, factor);
  EXPECT_EQ(s.hi, 2 + 0x1p-26);
  EXPECT_EQ(s.lo, 0.0);
}

// The exact products, both ways, on operands whose product needs all 106 bits.
TEST(Binary64Arithmetic, TwoProductIsExact) {
  std::mt19937_64 rng(3);
  mpfr_t exact, sum;
  mpfr_inits2(300, exact, sum, static_cast<mpfr_ptr>(nullptr));
  for (int i = 0; i < 20000; ++i) {
    const double a = std::ldexp(static_cast<double>((rng() >> 11) | (std::uint64_t{1} << 52)),
                                static_cast<int>(rng() % 200) - 300);
    const double b = std::ldexp(static_cast<double>((rng() >> 11) | (std::uint64_t{1} << 52)),
                                static_cast<int>(rng() % 200) - 300);
    mpfr_set_d(exact, a, MPFR_RNDN);
    mpfr_mul_d(exact, exact, b, MPFR_RNDN);
    for (const DoubleDouble p : {detail::TwoProduct<false>(a, b), detail::TwoProduct<true>(a, b)}) {
      mpfr_set_d(sum, p.hi, MPFR_RNDN);
      mpfr_add_d(sum, sum, p.lo, MPFR_RNDN);
      EXPECT_EQ(mpfr_cmp(sum, exact), 0) << a << " * " << b;
      EXPECT_EQ(p.hi, a * b);
    }
  }
  mpfr_clears(exact, sum, static_cast<mpfr_ptr>(nullptr));
}

#else  // no binary64 paths here (doubles computed in the x87's registers)

TEST(Binary64Environment, NoFastPathWhereDoublesAreNotRoundedOnce) {
  EXPECT_FALSE(kBinary64Paths);
  Extended r;
  EXPECT_FALSE(detail::F2xm1Binary64(Make(false, kBias - 3, kIntegerBit | 1), &r));
  EXPECT_FALSE(detail::ReciprocalBinary64(Make(false, kBias, kIntegerBit | 1), &r));
}

#endif

}  // namespace
}  // namespace torvek::arith::soft
