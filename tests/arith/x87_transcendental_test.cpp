// The x87 backend's correctly rounded FYL2X and F2XM1 (arith/x87/correct_transcendentals.hpp):
// their table and constants proved against MPFR, the figures their error bounds rest on, the
// error bounds themselves on samples of every path, the rounding test's window pinned at its
// edges, and the results against correctly rounded MPFR references: random arguments of every
// kind, the hard cases nearest a rounding midpoint, the paths' boundaries, zeros and overflow.
// On x86 only; the build's own primitives, whichever they are, are held to the same references
// on every target by transcendental_conformance_test.
#include <gtest/gtest.h>

#include "soft_transcendental_reference.hpp"

#if TORVEK_TEST_HAVE_X87

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "arith/x87/correct_transcendentals.hpp"
#include "transcendental_hard_cases.hpp"

namespace torvek::arith::x87 {
namespace {

namespace reference = soft::reference;
using Bits = soft::Extended;  // the 80 bits, as the references take them

std::string Hex(Bits x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}
std::string Hex(Extended x) { return Hex(ToBits(x)); }

// The run's settings for each test, as every caller of the backend holds them.
class X87Transcendental : public ::testing::Test {
 protected:
  void SetUp() override { EstablishRunSettings(); }
  void TearDown() override { EstablishRunSettings(); }
};

// --- MPFR helpers ----------------------------------------------------------------------------------

// An MPFR number of 600 bits, freed on the way out.
struct Big {
  mpfr_t v;
  Big() { mpfr_init2(v, 600); }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
};

// v rounded to nearest at `bits` significant bits, as a double (exact for bits <= 53).
double Rounded(const mpfr_t v, int bits) {
  mpfr_t r;
  mpfr_init2(r, bits);
  mpfr_set(r, v, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return d;
}

void SetLongDouble(mpfr_t v, Extended x) { reference::SetExtended(v, ToBits(x)); }

// |a - b| / |b| as a power of two's exponent (-inf for equal values).
double Log2RelativeError(const mpfr_t approx, const mpfr_t exact) {
  Big d;
  mpfr_sub(d.v, approx, exact, MPFR_RNDN);
  mpfr_div(d.v, d.v, exact, MPFR_RNDN);
  mpfr_abs(d.v, d.v, MPFR_RNDN);
  if (mpfr_zero_p(d.v)) return -INFINITY;
  long e;
  const double m = mpfr_get_d_2exp(&e, d.v, MPFR_RNDN);
  return std::log2(m) + static_cast<double>(e);
}

// 2^q for a rational q = n / d, at 600 bits.
void TwoTo(mpfr_t out, long n, long d) {
  mpfr_set_si(out, n, MPFR_RNDN);
  mpfr_div_si(out, out, d, MPFR_RNDN);
  mpfr_exp2(out, out, MPFR_RNDN);
}

// --- The table and the constants ---------------------------------------------------------------------

TEST_F(X87Transcendental, Exp2TableHoldsTwoToTheKOver512Split) {
  Big t, e, k, rest, ln2;
  mpfr_const_log2(ln2.v, MPFR_RNDN);
  for (int j = 0; j <= 256; ++j) {
    const detail::Exp2Entry& entry = detail::kExp2Table[j];
    TwoTo(t.v, j, 512);
    mpfr_sub_ui(e.v, t.v, 1, MPFR_RNDN);
    mpfr_mul(k.v, t.v, ln2.v, MPFR_RNDN);
    EXPECT_EQ(entry.eh, Rounded(e.v, 53)) << "k = " << j;
    mpfr_sub_d(rest.v, e.v, entry.eh, MPFR_RNDN);
    EXPECT_EQ(entry.el, Rounded(rest.v, 53)) << "k = " << j;
    EXPECT_EQ(entry.k1, Rounded(k.v, 32)) << "k = " << j;
    mpfr_sub_d(rest.v, k.v, entry.k1, MPFR_RNDN);
    EXPECT_EQ(entry.k2, Rounded(rest.v, 53)) << "k = " << j;
  }
}

TEST_F(X87Transcendental, Exp2ConstantsAreTheirValues) {
  const auto& c = detail::kExp2Constants;
  Big v, rest, ln2;
  mpfr_const_log2(ln2.v, MPFR_RNDN);
  const double coefficients[] = {0, 0, c.c2h, c.c3, c.c4, c.c5, c.c6, c.c7};
  mpfr_set_ui(v.v, 1, MPFR_RNDN);
  for (int i = 1; i <= 7; ++i) {
    mpfr_mul(v.v, v.v, ln2.v, MPFR_RNDN);
    mpfr_div_ui(v.v, v.v, static_cast<unsigned long>(i), MPFR_RNDN);  // (ln 2)^i / i!
    if (i >= 2) {
      EXPECT_EQ(coefficients[i], Rounded(v.v, 53)) << "c" << i;
    }
    if (i == 2) {
      mpfr_sub_d(rest.v, v.v, c.c2h, MPFR_RNDN);
      EXPECT_EQ(c.c2l, Rounded(rest.v, 53));
    }
  }
  EXPECT_EQ(c.veltkamp, 0x1p32 + 1);
  EXPECT_EQ(c.round_to_ninth, 0x1p54f);
  EXPECT_EQ(c.round_to_41st, 3 * 0x1p21f);
}

// The figures of F2XM1's error bound: rho, the largest T_k r^2 G(r) / R, taken at the ends of
// each k's interval of r (where the proof shows it lies), and the same at f = 2^-10 for the small
// path; G's range; and the Fast2Sum condition |eh| >= |a1| at k = 1.
TEST_F(X87Transcendental, F2xm1BoundFiguresHold) {
  Big t, r, two_r, q, ratio, worst, g;
  mpfr_set_ui(worst.v, 0, MPFR_RNDN);
  double g_lo = 1, g_hi = 0;
  for (int k = 0; k <= 256; ++k) {
    for (const int sign : {1, -1}) {
      if (k == 0 && sign < 0) continue;  // k = 0 has r = f >= 0
      TwoTo(t.v, k, 512);
      mpfr_set_si_2exp(r.v, sign, -10, MPFR_RNDN);
      // q = 2^r - 1 - r ln 2 = r^2 G(r); ratio = T q / (T 2^r - 1).
      TwoTo(two_r.v, sign, 1024);
      mpfr_const_log2(q.v, MPFR_RNDN);
      mpfr_mul(q.v, q.v, r.v, MPFR_RNDN);
      mpfr_sub(q.v, two_r.v, q.v, MPFR_RNDN);
      mpfr_sub_ui(q.v, q.v, 1, MPFR_RNDN);
      mpfr_div(g.v, q.v, r.v, MPFR_RNDN);
      mpfr_div(g.v, g.v, r.v, MPFR_RNDN);
      g_lo = std::min(g_lo, mpfr_get_d(g.v, MPFR_RNDD));
      g_hi = std::max(g_hi, mpfr_get_d(g.v, MPFR_RNDU));
      mpfr_mul(q.v, q.v, t.v, MPFR_RNDN);
      mpfr_mul(t.v, t.v, two_r.v, MPFR_RNDN);
      mpfr_sub_ui(t.v, t.v, 1, MPFR_RNDN);
      mpfr_div(ratio.v, q.v, t.v, MPFR_RNDN);
      if (mpfr_cmp(ratio.v, worst.v) > 0) mpfr_set(worst.v, ratio.v, MPFR_RNDN);
      if (k == 0) {
        EXPECT_LE(mpfr_get_d(ratio.v, MPFR_RNDU), std::exp2(-11.5288));  // the small path's
      }
    }
  }
  EXPECT_LE(mpfr_get_d(worst.v, MPFR_RNDU), std::exp2(-11.5276));
  EXPECT_GE(g_lo, 0.24017);
  EXPECT_LE(g_hi, 0.24029);
  // R >= 2^-10.5288 on the main path (f > 2^-10), and |a1| < eh at k = 1.
  TwoTo(t.v, 1, 1024);
  mpfr_sub_ui(t.v, t.v, 1, MPFR_RNDN);
  EXPECT_GE(mpfr_get_d(t.v, MPFR_RNDD), std::exp2(-10.5288));
  EXPECT_GT(detail::kExp2Table[1].eh, 0x1p-10 * (detail::kExp2Table[1].k1 + 0x1p-33));
}

// --- The rounding test's window ------------------------------------------------------------------------

// Decide at each production kappa, pinned: for hi + lo at distance D (1 +- 2^-12) from a rounding
// boundary, D = |hi| kappa with the kappa the proofs derive, the test must decide the farther
// case and refuse the nearer one. A narrower window decides the nearer case; a wider one refuses
// the farther: either fails here. Above and below a value in mid-binade, and below a power of two,
// where the boundary is half as far.
TEST_F(X87Transcendental, RoundingTestWindowIsPinnedAtEachKappa) {
  const struct {
    const char* name;
    const double& kappa;  // the production constant
    double proven;        // what the proof derives
  } windows[] = {{"FYL2X", kFyl2xKappa, 0x1p-92}, {"F2XM1", kF2xm1Kappa, 0x1p-72}};
  const long double kEdge = 0x1p-12L;
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    // hi = 1.5: Extended values 2^-63 apart, the boundaries 2^-64 away on both sides.
    // hi = 1: 2^-63 above, 2^-64 below, the boundary below 2^-65 away.
    const struct {
      long double hi, boundary;  // boundary: signed distance from hi to the midpoint
    } cases[] = {{1.5L, 0x1p-64L}, {1.5L, -0x1p-64L}, {1.0L, 0x1p-64L}, {1.0L, -0x1p-65L}, {-1.5L, 0x1p-64L}};
    for (const auto& c : cases) {
      const long double d = std::fabs(c.hi) * static_cast<long double>(w.proven);
      const long double toward = c.boundary > 0 ? 1.0L : -1.0L;
      const long double far = c.boundary - toward * d * (1 + kEdge), near = c.boundary - toward * d * (1 - kEdge);
      const Decision decided = Decide(c.hi, far, w.kappa);
      EXPECT_TRUE(decided.sp == decided.sm && decided.sp == c.hi) << "hi " << Hex(c.hi) << ", lo " << Hex(far);
      const Decision refused = Decide(c.hi, near, w.kappa);
      EXPECT_FALSE(refused.sp == refused.sm) << "hi " << Hex(c.hi) << ", lo " << Hex(near);
    }
  }
}

// --- FYL2X -------------------------------------------------------------------------------------------

// The prepared logarithm: head on 40 bits, both parts of L's sign, and |L - head - tail| below
// 2^-93 (1 + 2^-34) |L|.
TEST_F(X87Transcendental, PreparedLogarithmSplitsWithinItsBound) {
  std::mt19937_64 rng(5);
  Big exact, approx, x;
  for (int i = 0; i < 3000; ++i) {
    const Bits xb = reference::RandomFyl2xArguments(rng).x;
    const CorrectPreparedLog2 p(FromBits(xb));
    reference::SetExtended(x.v, xb);
    mpfr_log2(exact.v, x.v, MPFR_RNDN);
    const double head = p.head(), tail = p.tail();
    int e;
    std::frexp(head, &e);
    EXPECT_EQ(std::ldexp(head, 40 - e), std::trunc(std::ldexp(head, 40 - e))) << Hex(xb) << ": head beyond 40 bits";
    EXPECT_EQ(std::signbit(head), std::signbit(tail)) << Hex(xb);
    if (mpfr_zero_p(exact.v)) {
      EXPECT_TRUE(head == 0 && tail == 0 && !std::signbit(head));
      continue;
    }
    EXPECT_EQ(std::signbit(head), mpfr_signbit(exact.v) != 0) << Hex(xb);
    mpfr_set_d(approx.v, head, MPFR_RNDN);
    mpfr_add_d(approx.v, approx.v, tail, MPFR_RNDN);
    EXPECT_LE(Log2RelativeError(approx.v, exact.v), -93 + std::log2(1 + 0x1p-34)) << Hex(xb);
  }
}

// y * log2 x checked: against the reference, the flags (overflow exactly when the result is
// infinite), and whether the fast path decided it.
struct Fyl2xCheck {
  int fast = 0, slow = 0;
  void operator()(Bits y, Bits x) { Check(y, x, CorrectPreparedLog2(FromBits(x))); }
  void Check(Bits y, Bits x, const CorrectPreparedLog2& prepared) {
    const Bits expected = reference::ReferenceFyl2x(y, x);
    Extended fast_result;
    const bool decided = detail::Fyl2xFast(FromBits(y), prepared, &fast_result);
    (decided ? fast : slow) += 1;
    if (decided) {
      EXPECT_EQ(ToBits(fast_result), expected) << "fast " << Hex(y) << " * log2 " << Hex(x);
    }
    ClearFailureFlags();
    const Bits got = ToBits(CorrectFyl2x(FromBits(y), prepared));
    const bool infinite = soft::BiasedExponentOf(expected) == soft::kExponentMask;
    EXPECT_EQ(FailureFlags(), infinite ? kOverflowFlag : 0) << Hex(y) << " * log2 " << Hex(x);
    ClearFailureFlags();
    EXPECT_EQ(got, expected) << Hex(y) << " * log2 " << Hex(x) << ": " << Hex(got) << ", not " << Hex(expected);
    // The slow path alone gives the same.
    if (!decided && !infinite) {
      EXPECT_EQ(ToBits(detail::Fyl2xSlow(FromBits(y), prepared)), expected);
    }
    ClearFailureFlags();
  }
};

// The program's own arguments, x = |A| and y = n both singles (below 2^127): all but about one in
// 2^27 are the fast path's, and the fast path's approximation keeps its proven bound.
TEST_F(X87Transcendental, Fyl2xOfSinglesIsCorrectlyRoundedWithinItsBound) {
  std::mt19937_64 rng(20261101);
  Fyl2xCheck check;
  Big exact, approx, mx, my, part;
  for (int i = 0; i < 4000; ++i) {
    const Bits x = reference::RandomFyl2xArguments(rng).x;
    const Bits xs = reference::WidenSingle(static_cast<std::uint32_t>(rng()) &
                                           0x7F7FFFFFu);  // a finite positive single
    const Bits base = (i & 1) ? x : xs;
    if (base.significand == 0) continue;
    const CorrectPreparedLog2 prepared(FromBits(base));
    reference::SetExtended(mx.v, base);
    mpfr_log2(exact.v, mx.v, MPFR_RNDN);
    for (int k = 0; k < 5; ++k) {
      std::uint32_t n;
      do n = static_cast<std::uint32_t>(rng());
      while (((n >> 23) & 0xFF) >= 0xFE);
      const Bits y = reference::WidenSingle(n);
      check.Check(y, base, prepared);
      // The error of hi + lo, relative to y L: below 2^-92.998.
      const detail::Approximation a = detail::Fyl2xApproximation(FromBits(y), prepared);
      ASSERT_NE(a.kappa, nullptr) << Hex(y) << " is a single";
      if (mpfr_zero_p(exact.v) || y.significand == 0) continue;
      reference::SetExtended(my.v, y);
      mpfr_mul(part.v, exact.v, my.v, MPFR_RNDN);
      SetLongDouble(approx.v, a.hi);
      Big lo;
      SetLongDouble(lo.v, a.lo);
      mpfr_add(approx.v, approx.v, lo.v, MPFR_RNDN);
      EXPECT_LE(Log2RelativeError(approx.v, part.v), -92.998) << Hex(y) << " * log2 " << Hex(base);
    }
  }
  EXPECT_EQ(check.slow, 0) << "the fast path should decide all but about one in 2^27";
}

// Every kind of argument: y of any magnitude (not a single: the slow path), x near 1, results
// near the top of the range and below the normal range, powers of two.
TEST_F(X87Transcendental, Fyl2xOfEveryKindIsCorrectlyRounded) {
  std::mt19937_64 rng(77);
  Fyl2xCheck check;
  for (int i = 0; i < 6000; ++i) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    check(a.y, a.x);
  }
  EXPECT_GT(check.fast, 0);
  EXPECT_GT(check.slow, 0);
}

TEST_F(X87Transcendental, Fyl2xHardCasesZerosAndOverflow) {
  Fyl2xCheck check;
  for (const auto& c : test::kHardFyl2x)
    check(Bits{c.y_significand, c.y_sign_exponent}, Bits{c.x_significand, c.x_sign_exponent});
  EXPECT_GT(check.slow, 0) << "the hard cases lie inside the window";
  const Bits one = soft::Make(false, soft::kBias, soft::kIntegerBit),
             half = soft::Make(false, soft::kBias - 1, soft::kIntegerBit);
  const Bits three = soft::Make(false, soft::kBias + 1, 0xC000000000000000u);
  const Bits max = soft::Make(false, soft::kMaxBiasedExponent, ~std::uint64_t{0});
  for (const Bits y :
       {soft::Zero(false), soft::Zero(true), three, soft::Make(true, soft::kBias + 1, 0xC000000000000000u)}) {
    for (const Bits x : {one, half, three, soft::Make(false, soft::kBias + 8, soft::kIntegerBit)}) check(y, x);
  }
  check(max, max);  // far beyond the range: infinity, overflow
  check(soft::Make(true, soft::kMaxBiasedExponent, soft::kIntegerBit), three);  // -infinity
  check(soft::Make(false, 0, 1), soft::Make(false, 0, 1));                      // the smallest subnormal, both
}

// --- F2XM1 -------------------------------------------------------------------------------------------

struct F2xm1Check {
  int fast = 0, slow = 0;  // of the arguments the fast path takes (2^-60 <= f <= 0.5)
  void operator()(Bits f) {
    const Bits expected = reference::ReferenceF2xm1(f);
    Extended fast_result;
    const bool decided = detail::F2xm1Fast(FromBits(f), &fast_result);
    if (detail::F2xm1Approximation(FromBits(f)).kappa != nullptr) (decided ? fast : slow) += 1;
    if (decided) {
      EXPECT_EQ(ToBits(fast_result), expected) << "fast 2^" << Hex(f) << " - 1";
    }
    ClearFailureFlags();
    const Bits got = ToBits(CorrectF2xm1(FromBits(f)));
    EXPECT_EQ(FailureFlags(), 0) << Hex(f);
    EXPECT_EQ(got, expected) << "2^" << Hex(f) << " - 1: " << Hex(got) << ", not " << Hex(expected);
    if (!decided) {
      EXPECT_EQ(ToBits(detail::F2xm1Slow(FromBits(f))), expected);
    }
  }
};

// Random arguments over [0, 0.5], every exponent: correctly rounded, about one in 190 left to
// the slow path, and the fast path's approximation within its proven bounds: eps and lambda of
// each path (relative to R).
TEST_F(X87Transcendental, F2xm1IsCorrectlyRoundedWithinItsBound) {
  std::mt19937_64 rng(4711);
  F2xm1Check check;
  Big exact, approx, lo, x;
  constexpr int kSamples = 60000;
  for (int i = 0; i < kSamples; ++i) {
    const Bits f = reference::RandomF2xm1Argument(rng);
    check(f);
    const detail::Approximation a = detail::F2xm1Approximation(FromBits(f));
    if (a.kappa == nullptr) continue;
    reference::SetExtended(x.v, f);
    mpfr_exp2(exact.v, x.v, MPFR_RNDN);
    mpfr_sub_ui(exact.v, exact.v, 1, MPFR_RNDN);
    SetLongDouble(approx.v, a.hi);
    SetLongDouble(lo.v, a.lo);
    mpfr_add(approx.v, approx.v, lo.v, MPFR_RNDN);
    const bool main = FromBits(f) > 0x1p-10L;
    EXPECT_LE(Log2RelativeError(approx.v, exact.v), main ? -72.835 : -73.37) << Hex(f);
    mpfr_div(lo.v, lo.v, exact.v, MPFR_RNDN);
    mpfr_abs(lo.v, lo.v, MPFR_RNDN);
    EXPECT_LE(mpfr_get_d(lo.v, MPFR_RNDU), std::exp2(main ? -11.5268 : -11.528)) << Hex(f);
  }
  EXPECT_GT(check.slow, check.fast / 1000);
  EXPECT_LT(check.slow, check.fast / 100);
}

// The paths' boundaries and the table's nodes: f = k/512 and its neighbours, the ties
// (k + 1/2)/512 that FIST and the reduction both round to even, 2^-10 (the last of the small
// path, a tie to k = 0), 2^-60 (the small path's first), 0.5, zeros and subnormals.
TEST_F(X87Transcendental, F2xm1BoundariesAndNodes) {
  F2xm1Check check;
  const auto neighbours = [&](long double v) {
    Bits b = ToBits(v);
    check(b);
    if (b.significand != soft::kIntegerBit) check(Bits{b.significand - 1, b.sign_exponent});
    else check(Bits{~std::uint64_t{0}, static_cast<std::uint16_t>(b.sign_exponent - 1)});
    if (b.significand != ~std::uint64_t{0} && v < 0.5L) check(Bits{b.significand + 1, b.sign_exponent});
  };
  for (int k = 1; k <= 256; ++k) {
    neighbours(k / 512.0L);
    if (k < 256) neighbours((k + 0.5L) / 512);
  }
  for (const long double v : {0x1p-10L, 0x1p-11L, 0x1p-60L, 0.5L, 0x1.8p-10L}) neighbours(v);
  check(soft::Zero(false));
  check(soft::Zero(true));
  check(soft::Make(false, 0, 1));
  check(soft::Make(false, 1, soft::kIntegerBit));
  check(soft::Make(false, soft::kBias - 61, ~std::uint64_t{0}));  // just below 2^-60
}

TEST_F(X87Transcendental, F2xm1HardCases) {
  F2xm1Check check;
  for (const auto& c : test::kHardF2xm1) check(Bits{c.significand, c.sign_exponent});
  EXPECT_GT(check.slow, 0) << "the hard cases lie inside the window";
}

// The fast paths' decisions are the rounding test's at the proven kappas: a mismatch would mean
// the code decides with another window than the one pinned above.
TEST_F(X87Transcendental, FastPathsDecideWithTheProvenKappas) {
  std::mt19937_64 rng(31);
  int refused = 0;
  for (int i = 0; i < 40000; ++i) {
    const Bits f = reference::RandomF2xm1Argument(rng);
    const detail::Approximation a = detail::F2xm1Approximation(FromBits(f));
    if (a.kappa == nullptr) continue;
    const Decision d = Decide(a.hi, a.lo, 0x1p-72);
    Extended r;
    EXPECT_EQ(detail::F2xm1Fast(FromBits(f), &r), d.sp == d.sm) << Hex(f);
    refused += d.sp != d.sm;
  }
  EXPECT_GT(refused, 40);
  for (int i = 0; i < 2000; ++i) {
    const CorrectPreparedLog2 x(FromBits(reference::WidenSingle(static_cast<std::uint32_t>(rng()) & 0x7F7FFFFFu)));
    const Extended y = FromBits(reference::WidenSingle(static_cast<std::uint32_t>(rng()) & 0xBF7FFFFFu));
    const detail::Approximation a = detail::Fyl2xApproximation(y, x);
    ASSERT_NE(a.kappa, nullptr);
    const Decision d = Decide(a.hi, a.lo, 0x1p-92);
    Extended r;
    EXPECT_EQ(detail::Fyl2xFast(y, x, &r), d.sp == d.sm) << Hex(y);
  }
}

}  // namespace
}  // namespace torvek::arith::x87

#endif  // TORVEK_TEST_HAVE_X87
