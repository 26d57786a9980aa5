// The table of whole runs whose printed sum shows the power's last bit (run/last_bit_runs.inc,
// run by the real binary in run/last_bit_runs_test.cpp), proved against the exact model: each
// row's printed sum is what the run gives with every operation rounded as the program defines
// it (the power from the reference model, model/power_model.hpp, with correctly rounded FYL2X and
// F2XM1), and it changes when the power is one unit in the last place off either way.
//
// Each row has bounds 0 and 1, so the sum is ((1 * B) + C) + ((A^1 * B) + C); with C near
// -B (1 + A) / 2 the leading bits cancel and what is printed is the power's last bits. The bases
// lie next to a rounding midpoint of log2 |A| or of 2^|f| - 1 (f the fraction of log2 |A|), where
// an FYL2X or F2XM1 that is not correctly rounded goes wrong first. DISABLED_Generate writes the
// table.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "model/power_model.hpp"
#include "number/format_single.hpp"
#include "number/number_scan.hpp"

namespace torvek {
namespace {

struct LastBitRow {
  const char *low, *high, *a, *b, *c, *sum;
};
constexpr LastBitRow kRows[] = {
#include "run/last_bit_runs.inc"
};

model::Bits80 Widen(float x) {
  // A single's value in 80 bits (exact): its binary32 fields moved over.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint16_t sign = (bits >> 31) ? 0x8000 : 0;
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  std::uint64_t fraction = bits & 0x7FFFFF;
  if (field == 0) {
    if (fraction == 0) return model::Bits80{0, sign};
    int e = -126;
    while ((fraction >> 23) == 0) {
      fraction <<= 1;
      --e;
    }
    return model::Bits80{fraction << 40, static_cast<std::uint16_t>(sign | (e + 16383))};
  }
  return model::Bits80{(fraction | 0x800000) << 40, static_cast<std::uint16_t>(sign | (field - 127 + 16383))};
}

float Scan(const char* text) {
  const number::NumberScan s = number::ScanNumber(text, 0);
  EXPECT_EQ(s.error, number::ScanError::None) << text;
  return s.value;
}

// The run's printed sum: the passes n = low .. high (whole numbers here) with every operation
// rounded as the program rounds it; `power` gives A^n (80 bits) for each n.
template <typename Power>
std::string PrintedSum(float low, float high, float b, float c, Power power) {
  model::detail::ExtendedRange range;
  model::detail::Number p(64), term(64), sum(64);
  float s = 0;
  for (float n = low; n <= high; n += 1) {
    model::detail::Load(p.get(), power(n));
    mpfr_mul_d(term.get(), p.get(), b, MPFR_RNDN);     // RN64(A^n * B): B exact in a double
    mpfr_add_d(term.get(), term.get(), c, MPFR_RNDN);  // RN64(. + C)
    mpfr_add_d(sum.get(), term.get(), s, MPFR_RNDN);   // RN64(. + Sum)
    s = mpfr_get_flt(sum.get(), MPFR_RNDN);            // the store: RN24 (no double rounding: 64 -> 24)
  }
  return std::string(number::FormatSingle(s).view());
}

// The correct power, and the same one unit in the last place up or down.
model::Bits80 Nudged(model::Bits80 v, int units) {
  v.significand += static_cast<std::uint64_t>(static_cast<std::int64_t>(units));  // within one binade here
  return v;
}

struct RowValues {
  float low, high, a, b, c;
};
RowValues Values(const LastBitRow& row) {
  return {Scan(row.low), Scan(row.high), Scan(row.a), Scan(row.b), Scan(row.c)};
}
std::string Name(const LastBitRow& row) {
  return std::string(row.low) + ".." + row.high + " A=" + row.a + " B=" + row.b + " C=" + row.c;
}

model::Bits80 CorrectPower(float a, float n) {
  const model::PowerOutcome o = model::ModelPower(Widen(a), Widen(n));
  EXPECT_EQ(o.error, 0);
  return o.value;
}

TEST(LastBitRuns, EachRowPrintsTheExactSum) {
  for (const LastBitRow& row : kRows) {
    const RowValues v = Values(row);
    EXPECT_EQ(PrintedSum(v.low, v.high, v.b, v.c, [&](float n) { return CorrectPower(v.a, n); }), row.sum) << Name(row);
  }
}

// A power one unit off, either way, prints another sum: the row shows the power's last bit.
TEST(LastBitRuns, EachRowShowsThePowersLastBit) {
  for (const LastBitRow& row : kRows) {
    const RowValues v = Values(row);
    for (const int units : {-1, 1}) {
      const std::string off = PrintedSum(v.low, v.high, v.b, v.c, [&](float n) {
        const model::Bits80 p = CorrectPower(v.a, n);
        return n == 1 ? Nudged(p, units) : p;
      });
      EXPECT_NE(off, row.sum) << Name(row) << ": a power " << units << " unit off prints the same";
    }
  }
}

// The rows of the table (run by hand: --gtest_also_run_disabled_tests
// --gtest_filter=LastBitRuns.DISABLED_Generate > tests/run/last_bit_runs.inc, then the issue's
// three rows put first). Bases near a midpoint of log2 |A| or of 2^|f| - 1, closer than 2^-12
// units in the last place; B = 1 and C = -(1 + A) / 2 exactly (then the sum is the single
// A^1 - A), or a short B and C = -B (1 + A) / 2 exactly (the sum then shows RN(A^1 B) - A B).
TEST(LastBitRuns, DISABLED_Generate) {
  std::mt19937_64 rng(20261216);
  model::detail::Number exact(256), scaled(256);
  const auto near_midpoint = [&](mpfr_srcptr v) {  // within 2^-12 units of an Extended midpoint
    mpfr_mul_2si(scaled.get(), v, 63 - (mpfr_get_exp(v) - 1), MPFR_RNDN);
    mpfr_frac(scaled.get(), scaled.get(), MPFR_RNDN);
    mpfr_abs(scaled.get(), scaled.get(), MPFR_RNDN);
    mpfr_sub_d(scaled.get(), scaled.get(), 0.5, MPFR_RNDN);
    return mpfr_zero_p(scaled.get()) || mpfr_get_exp(scaled.get()) < -11;
  };
  int found[2] = {0, 0};
  for (long tries = 0; tries < 10'000'000 && (found[0] < 24 || found[1] < 24); ++tries) {
    // A with an even last bit, in [0.5, 1), [1, 2) or (-2, -1].
    const int kind = static_cast<int>(rng() % 3);
    const std::uint32_t fraction = static_cast<std::uint32_t>(rng() & 0x7FFFFE);
    const float a = std::bit_cast<float>((kind == 0 ? 0x3F000000u : 0x3F800000u) | fraction) * (kind == 2 ? -1 : 1);
    if (a == 1 || a == -1) continue;
    // Which primitive's argument is near a midpoint: log2 |A|, or 2^|f| - 1.
    const model::Bits80 y = model::CorrectFyl2x(Widen(1), Widen(std::fabs(a)));
    model::detail::Number yy(64), f(64);
    model::detail::Load(yy.get(), y);
    mpfr_set_d(exact.get(), std::fabs(a), MPFR_RNDN);
    mpfr_log2(exact.get(), exact.get(), MPFR_RNDN);
    int which = -1;
    if (near_midpoint(exact.get())) which = 0;
    mpfr_rint(f.get(), yy.get(), MPFR_RNDN);
    mpfr_sub(f.get(), yy.get(), f.get(), MPFR_RNDN);
    mpfr_abs(f.get(), f.get(), MPFR_RNDN);
    if (which < 0 && !mpfr_zero_p(f.get())) {
      mpfr_exp2(exact.get(), f.get(), MPFR_RNDN);
      mpfr_sub_ui(exact.get(), exact.get(), 1, MPFR_RNDN);
      if (near_midpoint(exact.get())) which = 1;
    }
    if (which < 0 || found[which] >= 24) continue;
    // B = 1 for most, a short B for every third (its products with A and 1 + A exact in the
    // singles and doubles below); C cancels the leading bits: Sum = (B + C) + (A' B + C) with
    // A' = A^1, so C = -B (1 + A) / 2, or B (|A| - 1) / 2 for A < 0, where A' = -|A|'.
    constexpr float kShortB[] = {1.5f, 1.25f, 0.75f, 3.0f};
    const float b = found[which] % 3 != 2 ? 1.0f : kShortB[(found[which] / 3) % 4];
    const double m = std::fabs(static_cast<double>(a));
    const double exact_c = a < 0 ? b * (m - 1) / 2 : -b * (1 + m) / 2;
    const float c = static_cast<float>(exact_c);
    if (static_cast<double>(c) != exact_c) continue;
    char ta[32], tb[32], tc[32];
    std::snprintf(ta, sizeof ta, "%.9g", static_cast<double>(a));
    std::snprintf(tb, sizeof tb, "%.9g", static_cast<double>(b));
    std::snprintf(tc, sizeof tc, "%.9g", static_cast<double>(c));
    if (Scan(ta) != a || Scan(tb) != b || Scan(tc) != c) continue;
    const LastBitRow row{"0", "1", ta, tb, tc, ""};
    const RowValues v = Values(row);
    const std::string sum = PrintedSum(v.low, v.high, v.b, v.c, [&](float n) { return CorrectPower(v.a, n); });
    bool shows = true;
    for (const int units : {-1, 1}) {
      shows &= PrintedSum(v.low, v.high, v.b, v.c, [&](float n) {
                 const model::Bits80 p = CorrectPower(v.a, n);
                 return n == 1 ? Nudged(p, units) : p;
               }) != sum;
    }
    if (!shows) continue;
    ++found[which];
    std::printf("{\"0\", \"1\", \"%s\", \"%s\", \"%s\", \"%s\"},  // %s\n", ta, tb, tc, sum.c_str(),
                which == 0 ? "log2 |A| near a midpoint" : "2^|f| - 1 near a midpoint");
  }
}

}  // namespace
}  // namespace torvek
