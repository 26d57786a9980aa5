// The power against a table of a few hundred (A, n) with their exact Extended results, as the
// reference model (model/power_model.hpp) computes them with correctly rounded FYL2X and F2XM1.
//
// Every build with correctly rounded FYL2X and F2XM1 (all but an x87 build configured for the
// processor's instructions) must give every row bit for bit. The x87 backend's power is also
// checked step by step: each of its two primitives against the correct one (at most one unit
// apart: the processor's instructions may be off by that unit), and its whole power against the
// model fed with its own primitive results. Either way every other step of the power (the split,
// the reciprocal of a negative fraction, the scaling, the signs, the range rule and the errors)
// must be exactly the model's.
#include "summation/power.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "arith/u128.hpp"
#include "endings/ending.hpp"
#include "model/power_model.hpp"

namespace torvek::summation {
namespace {

struct Row {
  std::uint32_t base, exponent;  // the singles A and n
  int error;                     // 0, 5 or 6
  std::uint16_t sign_exponent;   // the result's 80 bits when error is 0
  std::uint64_t significand;
};

const Row kTable[] = {
#include "power_table.inc"
};

model::Bits80 Widened(std::uint32_t single) {
  const arith::ExtendedBits b = arith::ToBits(arith::FromSingle(std::bit_cast<float>(single)));
  return model::Bits80{b.significand, b.sign_exponent};
}

model::PowerOutcome Expected(const Row& row) {
  return model::PowerOutcome{row.error,
                             row.error ? model::Bits80{} : model::Bits80{row.significand, row.sign_exponent}};
}

model::PowerOutcome ProgramPower(std::uint32_t base, std::uint32_t exponent) {
  arith::EstablishRunSettings();
  try {
    const arith::ExtendedBits r = arith::ToBits(
        Power(arith::FromSingle(std::bit_cast<float>(base)), arith::FromSingle(std::bit_cast<float>(exponent))));
    return model::PowerOutcome{0, model::Bits80{r.significand, r.sign_exponent}};
  } catch (const endings::RunEnding& ending) {
    EXPECT_EQ(ending.site, endings::Site::Power);
    return model::PowerOutcome{ending.number, {}};
  }
}

std::string Describe(const model::PowerOutcome& o) {
  return o.error ? "error " + std::to_string(o.error) : model::Hex(o.value);
}

std::string Case(const Row& row) {
  char text[96];
  std::snprintf(text, sizeof text, "A=%.9g (%08X) n=%.9g (%08X)", static_cast<double>(std::bit_cast<float>(row.base)),
                row.base, static_cast<double>(std::bit_cast<float>(row.exponent)), row.exponent);
  return text;
}

TEST(PowerTable, CoversTheCasesThatMatter) {
  int errors5 = 0, errors6 = 0, zeros = 0, subnormals = 0, fractional = 0;
  for (const Row& row : kTable) {
    errors5 += row.error == 5;
    errors6 += row.error == 6;
    if (row.error == 0 && (row.sign_exponent & 0x7FFF) == 0) (row.significand == 0 ? zeros : subnormals) += 1;
    const float n = std::bit_cast<float>(row.exponent);
    fractional += row.error == 0 && std::fabs(n) < 0x1p23f && n != std::trunc(n);  // 2^23 and up: whole
  }
  EXPECT_GE(std::size(kTable), 300u);
  EXPECT_GE(errors5, 10);
  EXPECT_GE(errors6, 10);
  EXPECT_GE(zeros, 5);
  EXPECT_GE(subnormals, 10);
  EXPECT_GE(fractional, 150);
}

TEST(PowerTable, TheModelGivesTheTable) {
  for (const Row& row : kTable) {
    const model::PowerOutcome want = Expected(row);
    const model::PowerOutcome got = model::ModelPower(Widened(row.base), Widened(row.exponent));
    EXPECT_EQ(got, want) << Case(row) << ": model " << Describe(got) << ", table " << Describe(want);
  }
}

TEST(PowerTable, ThePowerGivesEveryRowBitForBit) {
  if (!arith::kCorrectTranscendentals)
    GTEST_SKIP() << "the processor's own FYL2X and F2XM1: followed step by step below";
  for (const Row& row : kTable) {
    const model::PowerOutcome want = Expected(row);
    const model::PowerOutcome got = ProgramPower(row.base, row.exponent);
    EXPECT_EQ(got, want) << Case(row) << ": power " << Describe(got) << ", table " << Describe(want);
  }
}

#if !TORVEK_ARITHMETIC_SOFT

model::Bits80 ToModel(arith::Extended x) {
  const arith::ExtendedBits b = arith::ToBits(x);
  return model::Bits80{b.significand, b.sign_exponent};
}
arith::Extended FromModel(model::Bits80 b) { return arith::FromBits({b.significand, b.sign_exponent}); }

// The distance of two finite Extended values of one sign, in units of the last place.
std::uint64_t UnitsApart(model::Bits80 a, model::Bits80 b) {
  if ((a.sign_exponent & 0x8000) != (b.sign_exponent & 0x8000)) return ~std::uint64_t{0};
  // For values of one sign the 79 magnitude bits order as integers; two values one unit apart
  // differ by one in that integer, also across a change of exponent.
  const auto key = [](model::Bits80 x) {
    const std::uint64_t field = x.sign_exponent & 0x7FFF;
    return arith::Add(arith::ShiftLeft(arith::Widen(field), 63),
                      arith::Widen(x.significand & ~(std::uint64_t{1} << 63)));
  };
  const arith::U128 ka = key(a), kb = key(b);
  const arith::U128 d = arith::Less(kb, ka) ? arith::Sub(ka, kb) : arith::Sub(kb, ka);
  return d.hi != 0 || d.lo > 1000 ? ~std::uint64_t{0} : d.lo;
}

TEST(PowerTable, TheX87PowerFollowsEveryStep) {
  arith::EstablishRunSettings();
  int fyl2x_off = 0, f2xm1_off = 0;
  model::Primitives x87;
  x87.fyl2x = [&](model::Bits80 n, model::Bits80 x) {
    arith::RunSettingsScope settings;
    const model::Bits80 got = ToModel(arith::Fyl2x(FromModel(n), FromModel(x)));
    const model::Bits80 correct = model::CorrectFyl2x(n, x);
    if (!(got == correct)) {
      ++fyl2x_off;
      EXPECT_EQ(UnitsApart(got, correct), 1u) << "FYL2X " << model::Hex(got) << ", correct " << model::Hex(correct);
    }
    return got;
  };
  x87.f2xm1 = [&](model::Bits80 f) {
    arith::RunSettingsScope settings;
    const model::Bits80 got = ToModel(arith::F2xm1(FromModel(f)));
    const model::Bits80 correct = model::CorrectF2xm1(f);
    if (!(got == correct)) {
      ++f2xm1_off;
      EXPECT_EQ(UnitsApart(got, correct), 1u) << "F2XM1 " << model::Hex(got) << ", correct " << model::Hex(correct);
    }
    return got;
  };
  int rows_off = 0;
  for (const Row& row : kTable) {
    SCOPED_TRACE(Case(row));
    const int before = fyl2x_off + f2xm1_off;
    const model::PowerOutcome want = model::ModelPower(Widened(row.base), Widened(row.exponent), x87);
    const model::PowerOutcome got = ProgramPower(row.base, row.exponent);
    EXPECT_EQ(got, want) << "power " << Describe(got) << ", model on the x87's primitives " << Describe(want);
    // Where both primitives were correctly rounded, the table itself.
    if (fyl2x_off + f2xm1_off == before) {
      EXPECT_EQ(got, Expected(row)) << "power " << Describe(got) << ", table " << Describe(Expected(row));
    } else {
      ++rows_off;
    }
  }
  std::printf("x87 primitives not correctly rounded on this processor: FYL2X %d, F2XM1 %d, in %d of %zu rows\n",
              fyl2x_off, f2xm1_off, rows_off, std::size(kTable));
}

#endif

// Writes the table's rows (run by hand: --gtest_also_run_disabled_tests
// --gtest_filter=PowerTable.DISABLED_Generate > tests/unit/power_table.inc). Each family of
// cases aims at a part of the power; the seed fixes the table.
TEST(PowerTable, DISABLED_Generate) {
  std::mt19937_64 rng(20261223);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto single = [](double x) { return std::bit_cast<std::uint32_t>(static_cast<float>(x)); };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cases;
  auto add = [&](double a, double n) { cases.emplace_back(single(a), single(n)); };
  // Non-integral exponents of positive bases of every magnitude (fractions of both signs).
  for (int k = 0; k < 120; ++k) add(std::exp(uniform(-69, 69)), uniform(-60, 60));
  // Bases near 1 with large exponents: y of moderate size from a tiny log2.
  for (int k = 0; k < 30; ++k) {
    const double a = 1 + std::ldexp(static_cast<double>(rng() % 64) - 32, -23);
    add(a == 1 ? 1 + 0x1p-23 : a, uniform(-16777216, 16777216));
  }
  // Large scalings, both ways, with fractional exponents.
  for (int k = 0; k < 30; ++k) {
    const double a = uniform(1.5, 10);
    add(a, (rng() & 1 ? 1 : -1) * uniform(15000, 16382) / std::log2(a));
  }
  for (int k = 0; k < 20; ++k) add(2, (rng() & 1 ? 1 : -1) * uniform(16300, 16383.9));
  // Subnormal results: y between -16445 and -16382.
  for (int k = 0; k < 25; ++k) add(0.5, uniform(16382.2, 16444.9));
  for (int k = 0; k < 10; ++k) add(10, -uniform(16382.5, 16444.5) / std::log2(10.0));
  // Zero results: below half the smallest subnormal, and the range rule.
  for (const double n : {16446.5, 16500.0, 20000.0, 32767.0, 40000.0, 3e38}) add(0.5, n);
  for (const double n : {-16446.5, -20000.0, -40000.0}) add(2, n);
  add(-0.5, 40001);
  // Tiny exponents: tiny y, tiny fractions, F2XM1 far from 0.5.
  for (const double n : {1e-45, -1e-45, 1e-40, -3e-39, 1e-20, -7e-10, 1e-7}) {
    add(10, n);
    add(0.1, n);
    add(3.4e38, n);
  }
  // Extreme bases: the smallest subnormal single and the largest single.
  for (int k = 0; k < 8; ++k) {
    add(1e-45, uniform(-100, 100));
    add(3.4028235e38, uniform(-100, 100));
  }
  // Exact powers: integral and half-integral powers of powers of two.
  for (const double n : {0.5, 1.5, -2.5, 3.0, -16445.0, 16383.0, 127.0}) add(4, n);
  add(2, -16445);
  add(2, 16383);
  add(8, 1.0 / 3);
  // Negative bases with integral exponents, odd and even, and the top of the integral range.
  for (const double a : {-3.0, -1.5, -0.7, -10.0, -1.0000001, -2.0}) {
    for (const double n : {5.0, -7.0, 20.0, -21.0, 101.0}) add(a, n);
  }
  add(-1, 9223372036854775808.0);  // 2^63: allowed
  add(-1, 1.8446742974197924e19);  // just below 2^64: allowed, even
  add(-2, 16384);                  // allowed, then beyond the range: 6
  add(-2, -16445);
  add(-2, -16446);  // below the subnormals: 0
  // Errors 5: negative bases with fractions or exponents of 2^64 and more; zero to a negative power.
  for (const double n : {0.5, -0.5, 2.5, 1.0 / 3, 1e-45, 1.8446744073709552e19, 3e38, -3e38}) add(-8, n);
  add(-1e-45, 1.5);
  for (const double n : {-1.0, -1e-45, -3e38}) add(0, n);
  // Errors 6: beyond the range in the scaling and by the range rule.
  for (const double n : {16384.0, 16384.5, 20000.0, 32767.5, 40000.0}) add(2, n);
  for (const double n : {4933.0, 5000.0, 10000.5}) add(10, n);
  add(3e38, 3e38);
  add(0.5, -16384.25);
  add(-2, 40001);
  // The case table.
  for (const double a : {0.0, -0.0, 5.0, -3.0}) add(a, 0);
  add(0, 2);
  add(-0.0, 3);
  add(1, 3e38);
  add(1, -3e38);
  for (const auto& [a, n] : cases) {
    const model::PowerOutcome o = model::ModelPower(Widened(a), Widened(n));
    std::printf("    {0x%08X, 0x%08X, %d, 0x%04X, 0x%016llXu},\n", a, n, o.error, o.value.sign_exponent,
                static_cast<unsigned long long>(o.value.significand));
  }
}

}  // namespace
}  // namespace torvek::summation
