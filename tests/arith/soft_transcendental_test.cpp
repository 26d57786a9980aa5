// The software FYL2X and F2XM1 against correctly rounded MPFR references: the tables, a random
// sample over every argument range, the exact cases, the hard-to-round cases the search found,
// and the slow paths on their own. The x87 instructions within 1 unit in the last place of the
// same references.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"
#include "soft_transcendental_reference.hpp"
#include "transcendental_hard_cases.hpp"

namespace torvek::arith::soft {
namespace {

using reference::ReferenceF2xm1;
using reference::ReferenceFyl2x;

std::string Hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}

bool IsInfinite(Extended x) { return BiasedExponentOf(x) == kExponentMask; }

using test::F2xm1Case;
using test::Fyl2xCase;
using test::kHardF2xm1;
using test::kHardFyl2x;

// --- Tables ----------------------------------------------------------------------------------------

// value * 2^scale rounded to the nearest integer, checked to lie far from a tie (so the 512-bit
// value decides it), as the two 64-bit words of a U128.
U128 ScaledToNearest(mpfr_t value, long scale) {
  mpfr_mul_2si(value, value, scale, MPFR_RNDN);
  mpfr_t fraction;
  mpfr_init2(fraction, 512);
  mpfr_frac(fraction, value, MPFR_RNDN);
  mpfr_abs(fraction, fraction, MPFR_RNDN);
  mpfr_sub_d(fraction, fraction, 0.5, MPFR_RNDN);
  EXPECT_GT(mpfr_get_exp(fraction), -400) << "too close to a tie to decide";
  mpfr_clear(fraction);
  mpz_t z;
  mpz_init(z);
  mpfr_get_z(z, value, MPFR_RNDN);
  U128 r;
  r.lo = model::LowWord(z);
  mpz_tdiv_q_2exp(z, z, 64);
  r.hi = model::LowWord(z);
  mpz_tdiv_q_2exp(z, z, 64);
  EXPECT_EQ(mpz_sgn(z), 0);
  mpz_clear(z);
  return r;
}

TEST(SoftTranscendentalTables, Exp2TableIsTwoToTheJOver256MinusOne) {
  mpfr_t v;
  mpfr_init2(v, 512);
  for (int j = 0; j <= 128; ++j) {
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 256, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    mpfr_sub_ui(v, v, 1, MPFR_RNDN);
    EXPECT_EQ(ScaledToNearest(v, 128), detail::kExp2Table[j]) << "j = " << j;
  }
  mpfr_clear(v);
}

TEST(SoftTranscendentalTables, PolynomialCoefficientsAreLn2PowersOverFactorials) {
  // d_i = (ln 2)^i / i! * 2^(-8 (i - 1)) in the unit of its Horner level.
  const struct {
    int i;
    int unit;  // log2 of the unit
    U128 value;
  } coefficients[] = {
      {1, -128, detail::kQ1},          {2, -128, detail::kQ2},          {3, -128, detail::kQ3},
      {4, -94, U128{0, detail::kQ4}},  {5, -105, U128{0, detail::kQ5}}, {6, -116, U128{0, detail::kQ6}},
      {7, -127, U128{0, detail::kQ7}}, {8, -128, U128{0, detail::kQ8}}, {9, -128, U128{0, detail::kQ9}},
  };
  mpfr_t v, ln2;
  mpfr_inits2(512, v, ln2, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(ln2, MPFR_RNDN);
  for (const auto& c : coefficients) {
    mpfr_pow_ui(v, ln2, static_cast<unsigned long>(c.i), MPFR_RNDN);
    for (int k = 2; k <= c.i; ++k) mpfr_div_ui(v, v, static_cast<unsigned long>(k), MPFR_RNDN);
    EXPECT_EQ(ScaledToNearest(v, -8 * (c.i - 1) - c.unit), c.value) << "d_" << c.i;
  }
  mpfr_clears(v, ln2, static_cast<mpfr_ptr>(nullptr));
}

TEST(SoftTranscendentalTables, Ln2IsFloorOfLn2TimesTwoToTheTableBits) {
  mpfr_t v;
  mpfr_init2(v, mp::kLn2Bits + 256);
  mpfr_const_log2(v, MPFR_RNDN);
  mpfr_mul_2si(v, v, mp::kLn2Bits, MPFR_RNDN);
  mpz_t z, limb;
  mpz_inits(z, limb, nullptr);
  mpfr_get_z(z, v, MPFR_RNDD);
  for (std::uint64_t expected : mp::kLn2Limbs) {
    mpz_fdiv_r_2exp(limb, z, 64);
    EXPECT_EQ(model::LowWord(limb), expected);
    mpz_fdiv_q_2exp(z, z, 64);
  }
  EXPECT_EQ(mpz_sgn(z), 0);
  mpz_clears(z, limb, nullptr);
  mpfr_clear(v);
}

// --- FYL2X -------------------------------------------------------------------------------------------

// One FYL2X checked: the soft result against the reference, its flags, and the x87 within 1 ulp.
// Returns whether the x87 was off (by at most 1 ulp).
bool CheckFyl2x(Extended y, const PreparedLog2& prepared) {
  const Extended x = prepared.x();
  const Extended expected = ReferenceFyl2x(y, x);
  ClearFailureFlags();
  const Extended soft = Fyl2x(y, prepared);
  EXPECT_EQ(FailureFlags(), IsInfinite(expected) ? kOverflowFlag : 0) << Hex(y) << " * log2 " << Hex(x);
  ClearFailureFlags();
  EXPECT_EQ(soft, expected) << Hex(y) << " * log2 " << Hex(x) << ": " << Hex(soft) << ", not " << Hex(expected);
#if TORVEK_TEST_HAVE_X87
  const Extended x87 = reference::X87Fyl2x(y, x);
  EXPECT_LE(reference::UlpDistance(x87, expected), 1u)
      << Hex(y) << " * log2 " << Hex(x) << ": x87 " << Hex(x87) << ", exact " << Hex(expected);
  return !(x87 == expected);
#else
  return false;
#endif
}

TEST(SoftFyl2x, EqualsCorrectlyRoundedReferenceOnRandomSample) {
  std::mt19937_64 rng(20240607);
  int x87_off = 0;
  constexpr int kSamples = 20000, kYsPerX = 4;
  for (int i = 0; i < kSamples / kYsPerX; ++i) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    const PreparedLog2 x(a.x);
    x87_off += CheckFyl2x(a.y, x);
    for (int k = 1; k < kYsPerX; ++k) x87_off += CheckFyl2x(reference::RandomFyl2xArguments(rng).y, x);
  }
  std::printf("x87 FYL2X not correctly rounded in %d of %d samples\n", x87_off, kSamples);
}

TEST(SoftFyl2x, PreparedLogarithmIsWithinOneUnitOfItsLastPlace) {
  std::mt19937_64 rng(7);
  mpfr_t exact, approx, diff, mx;
  mpfr_inits2(512, exact, approx, diff, mx, static_cast<mpfr_ptr>(nullptr));
  mpz_t words;
  mpz_init(words);
  for (int i = 0; i < 2000; ++i) {
    const Extended x = reference::RandomFyl2xArguments(rng).x;
    if (reference::IsPowerOfTwo(x)) continue;
    const PreparedLog2 p(x);
    reference::SetExtended(mx, x);
    mpfr_log2(exact, mx, MPFR_RNDN);
    model::SetWords(words, p.significand().hi, p.significand().lo);
    mpfr_set_z_2exp(approx, words, p.exponent() - 127, MPFR_RNDN);
    if (p.negative()) mpfr_neg(approx, approx, MPFR_RNDN);
    ASSERT_TRUE(p.significand().hi >> 63) << Hex(x);
    mpfr_sub(diff, approx, exact, MPFR_RNDN);
    mpfr_abs(diff, diff, MPFR_RNDN);
    mpfr_mul_2si(diff, diff, 127 - p.exponent(), MPFR_RNDN);  // in units of the last place
    EXPECT_LT(mpfr_cmp_ui(diff, 1), 0) << Hex(x);
  }
  mpz_clear(words);
  mpfr_clears(exact, approx, diff, mx, static_cast<mpfr_ptr>(nullptr));
}

TEST(SoftFyl2x, ZerosPowersOfTwoAndOverflow) {
  const Extended one = Make(false, kBias, kIntegerBit), half = Make(false, kBias - 1, kIntegerBit);
  const Extended three = Make(false, kBias + 1, 0xC000000000000000u);
  const Extended five = Make(false, kBias + 2, 0xA000000000000000u),
                 max = Make(false, kMaxBiasedExponent, ~std::uint64_t{0});
  const Extended tiny = Make(false, 0, 1);  // the smallest subnormal
  const struct {
    Extended y, x, expected;
  } cases[] = {
      // Zero factors: sign(y) xor (x < 1), with log2 1 = +0.
      {Make(false, kBias + 1, kIntegerBit), one, Zero(false)},
      {Make(true, kBias + 1, kIntegerBit), one, Zero(true)},
      {Zero(false), half, Zero(true)},
      {Zero(true), half, Zero(false)},
      {Zero(true), three, Zero(true)},
      {Zero(true), one, Zero(true)},
      // Powers of two: exact products, rounded once.
      {three, Make(false, kBias + 8, kIntegerBit), Make(false, kBias + 4, 0xC000000000000000u)},  // 3 * 8 = 24
      {max, half, Make(true, kMaxBiasedExponent, ~std::uint64_t{0})},
      {max, Make(false, kBias + 2, kIntegerBit), Infinity(false)},  // 2 * max overflows
      {tiny, Make(false, 0, 1), Make(true, 0, 16445)},              // 2^-16445 * -16445
      {tiny, Make(false, kBias + 1, kIntegerBit), Make(false, 0, 1)},
      // Far beyond the range: log2 x near 16384 times y near the largest value.
      {max, max, Infinity(false)},
      {Make(true, kMaxBiasedExponent, kIntegerBit), five, Infinity(true)},  // -2^16383 * 2.32
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReferenceFyl2x(c.y, c.x), c.expected) << Hex(c.y) << " * log2 " << Hex(c.x);
    CheckFyl2x(c.y, PreparedLog2(c.x));
    EXPECT_EQ(Fyl2x(c.y, c.x), c.expected);  // the single-use form
  }
}

TEST(SoftFyl2x, HardToRoundCases) {
  int slow = 0;
  for (const Fyl2xCase& c : kHardFyl2x) {
    const Extended y{c.y_significand, c.y_sign_exponent}, x{c.x_significand, c.x_sign_exponent};
    const PreparedLog2 p(x);
    Extended fast;
    slow += !detail::Fyl2xFast(y, p, &fast);
    CheckFyl2x(y, p);
  }
  // The search keeps the cases the fast path cannot decide: they reach the slow path.
  EXPECT_GT(slow, 0);
}

// The fast path's rounding test pinned at its edges: its bound (2^65 units of q1:q0, proved in
// log2.hpp) leaves q1 in [2^63 - 2, 2^63 + 1] undecided and decides the words beside them. A
// narrower window would decide an edge, a wider one refuse a neighbour.
TEST(SoftFyl2x, RoundingTestWindowIsPinned) {
  constexpr std::uint64_t kMid = std::uint64_t{1} << 63;
  for (const std::uint64_t q1 : {kMid - 2, kMid - 1, kMid, kMid + 1})
    EXPECT_TRUE(detail::Fyl2xUndecided(q1)) << q1 - kMid;
  for (const std::uint64_t q1 : {kMid - 3, kMid + 2, std::uint64_t{0}, ~std::uint64_t{0}}) {
    EXPECT_FALSE(detail::Fyl2xUndecided(q1)) << q1 - kMid;
  }
}

TEST(SoftFyl2x, SlowPathAloneEqualsReference) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    if (a.y.significand == 0 || reference::IsPowerOfTwo(a.x)) continue;
    const Extended expected = ReferenceFyl2x(a.y, a.x);
    ClearFailureFlags();
    EXPECT_EQ(detail::Fyl2xSlow(a.y, PreparedLog2(a.x)), expected) << Hex(a.y) << " * log2 " << Hex(a.x);
    EXPECT_EQ(FailureFlags(), IsInfinite(expected) ? kOverflowFlag : 0);
  }
  ClearFailureFlags();
}

// --- F2XM1 ---------------------------------------------------------------------------------------------

bool CheckF2xm1(Extended x) {
  const Extended expected = ReferenceF2xm1(x);
  ClearFailureFlags();
  const Extended soft = F2xm1(x);
  EXPECT_EQ(FailureFlags(), 0) << Hex(x);
  EXPECT_EQ(soft, expected) << "2^" << Hex(x) << " - 1: " << Hex(soft) << ", not " << Hex(expected);
#if TORVEK_TEST_HAVE_X87
  const Extended x87 = reference::X87F2xm1(x);
  EXPECT_LE(reference::UlpDistance(x87, expected), 1u)
      << "2^" << Hex(x) << " - 1: x87 " << Hex(x87) << ", exact " << Hex(expected);
  return !(x87 == expected);
#else
  return false;
#endif
}

TEST(SoftF2xm1, EqualsCorrectlyRoundedReferenceOnRandomSample) {
  std::mt19937_64 rng(4242);
  int x87_off = 0;
  constexpr int kSamples = 50000;
  for (int i = 0; i < kSamples; ++i) x87_off += CheckF2xm1(reference::RandomF2xm1Argument(rng));
  std::printf("x87 F2XM1 not correctly rounded in %d of %d samples\n", x87_off, kSamples);
}

TEST(SoftF2xm1, ZerosTableNodesAndEnds) {
  EXPECT_EQ(F2xm1(Zero(false)), Zero(false));
  EXPECT_EQ(F2xm1(Zero(true)), Zero(true));
  // Every table node j/256 and its neighbours, the largest argument 0.5, the smallest subnormal
  // and the boundary between the polynomial alone and the table, 2^-8.
  for (int j = 1; j <= 128; ++j) {
    const int length = 32 - std::countl_zero(static_cast<unsigned>(j));
    const Extended node = Make(false, kBias - 8 + length - 1, std::uint64_t{static_cast<unsigned>(j)} << (64 - length));
    CheckF2xm1(node);
    if (j < 128) CheckF2xm1(Make(false, BiasedExponentOf(node), node.significand + 1));
    // Below a power of two the neighbour is in the binade under it.
    CheckF2xm1(node.significand == kIntegerBit ? Make(false, BiasedExponentOf(node) - 1, ~std::uint64_t{0})
                                               : Make(false, BiasedExponentOf(node), node.significand - 1));
  }
  CheckF2xm1(Make(false, kBias - 9, ~std::uint64_t{0}));
  CheckF2xm1(Make(false, 0, 1));
  CheckF2xm1(Make(false, 0, ~std::uint64_t{0} >> 1));
  CheckF2xm1(Make(false, 1, kIntegerBit));
}

TEST(SoftF2xm1, HardToRoundCases) {
  int slow = 0;
  for (const F2xm1Case& c : kHardF2xm1) {
    const Extended x{c.significand, c.sign_exponent};
    Extended fast;
    slow += !detail::F2xm1Fast(x, &fast);
    CheckF2xm1(x);
  }
  EXPECT_GT(slow, 0);
}

// The fast path's rounding test pinned at its edges: its bound (2^35.15 units of the dropped
// word, proved in exp2.hpp, rounded up to 2^36) leaves the words within 2^36 of the midpoint 2^63
// undecided and decides those beyond.
TEST(SoftF2xm1, RoundingTestWindowIsPinned) {
  constexpr std::uint64_t kMid = std::uint64_t{1} << 63, kBound = std::uint64_t{1} << 36;
  for (const std::uint64_t w : {kMid - kBound, kMid, kMid + kBound}) EXPECT_TRUE(detail::F2xm1Undecided(w));
  for (const std::uint64_t w : {kMid - kBound - 1, kMid + kBound + 1, std::uint64_t{0}, ~std::uint64_t{0}}) {
    EXPECT_FALSE(detail::F2xm1Undecided(w)) << static_cast<std::int64_t>(w - kMid);
  }
}

TEST(SoftF2xm1, SlowPathAloneEqualsReference) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 2000; ++i) {
    const Extended x = reference::RandomF2xm1Argument(rng);
    if (x.significand == 0) continue;
    EXPECT_EQ(detail::F2xm1Slow(x), ReferenceF2xm1(x)) << Hex(x);
  }
}

}  // namespace
}  // namespace torvek::arith::soft
