// The summation with worker threads against the summation in one thread, on random runs: the
// same Sum, the same index and the same error at the same operation, bit for bit. The runs
// reach the parallel part early (few passes in the calling thread first) and cover bases of
// both signs, fractional bounds, overflows at random passes in the middle of blocks, errors in
// the first pass, and stalled indices.
#include "series/summation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "arith/extended.hpp"
#include "endings/ending.hpp"

namespace torvek::series::summation {
namespace {

struct Outcome {
  std::uint32_t sum = 0, n = 0;
  std::optional<endings::RunEnding> ending;
};

Outcome Sum(const SeriesVariables& start, const SumOptions& options) {
  SeriesVariables vars = start;
  Outcome o;
  try {
    SumSeries(vars, options);
  } catch (const endings::RunEnding& e) {
    o.ending = e;
  }
  o.sum = std::bit_cast<std::uint32_t>(vars.Sum);
  o.n = std::bit_cast<std::uint32_t>(vars.n);
  return o;
}

std::string Describe(const SeriesVariables& v) {
  char text[160];
  std::snprintf(text, sizeof text, "bounds %.9g..%.9g A=%.9g B=%.9g C=%.9g", double(v.LowIndex), double(v.HighIndex),
                double(v.A), double(v.B), double(v.C));
  return text;
}

class RandomRuns {
 public:
  explicit RandomRuns(std::uint64_t seed) : rng_(seed) {}

  SeriesVariables Next() {
    SeriesVariables v;
    const int kind = Int(0, 9);
    v.LowIndex = static_cast<float>(Int(-30000, 30000) + (Chance(30) ? Uniform(0, 1) : 0));
    v.HighIndex = v.LowIndex + static_cast<float>(Uniform(0, 40000));
    v.A = static_cast<float>((Chance(30) ? -1 : 1) * std::exp(Uniform(-0.01, 0.01)));
    v.B = static_cast<float>(std::exp(Uniform(-50, 50)) * (Chance(20) ? -1 : 1));
    v.C = static_cast<float>(Uniform(-10, 10));
    if (kind == 0) {  // an overflow at a random pass: the power grows to the store's limit
      v.A = static_cast<float>(1 + Uniform(0.001, 0.05));
      v.LowIndex = static_cast<float>(Int(-5000, 0));
      v.HighIndex = 3e38f;
      v.B = static_cast<float>(std::exp(Uniform(-20, 20)));
    } else if (kind == 1) {  // a stalled index after a few thousand passes
      v.LowIndex = static_cast<float>(16777216 - Int(1, 9000));
      v.HighIndex = 3e38f;
      // Terms that shrink: Sum stops soon after the index. (A = 1 would add the same term about
      // 2^24 times more before Sum stops.)
      v.A = static_cast<float>(Uniform(0.9995, 0.99999));
      v.B = static_cast<float>(std::exp(Uniform(-30, 5)));
      v.C = 0;
    } else if (kind == 2) {  // error 5 in the first pass: a negative base, a fractional index
      v.A = -2;
      v.LowIndex = 0.5f;
    } else if (kind == 3) {  // a zero base: 0^0 on the way, 0^negative in the first pass
      v.A = 0;
    } else if (kind == 4) {  // tiny terms: subnormal sums
      v.B = 1e-45f;
      v.C = 0;
    }
    return v;
  }

 private:
  bool Chance(double percent) { return std::uniform_real_distribution<double>(0, 100)(rng_) < percent; }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64 rng_;
};

TEST(ParallelSum, EqualsTheOneThreadLoopOnRandomRuns) {
  arith::EstablishRunSettings();
  RandomRuns runs(20261223);
  int errors = 0, stalls = 0;
  for (int i = 0; i < 120; ++i) {
    const SeriesVariables start = runs.Next();
    const Outcome alone = Sum(start, SumOptions{});
    for (const int workers : {1, 3}) {
      SumOptions options;
      options.workers = workers;
      options.sequential_passes = i % 3 == 0 ? 0 : 37 * i;
      const Outcome parallel = Sum(start, options);
      SCOPED_TRACE(Describe(start) + ", " + std::to_string(workers) + " workers");
      ASSERT_EQ(parallel.ending.has_value(), alone.ending.has_value());
      if (alone.ending) {
        EXPECT_EQ(parallel.ending->number, alone.ending->number);
        EXPECT_EQ(parallel.ending->site, alone.ending->site);
      }
      EXPECT_EQ(parallel.sum, alone.sum);
      EXPECT_EQ(parallel.n, alone.n);
    }
    errors += alone.ending.has_value();
    stalls += !alone.ending && std::bit_cast<float>(alone.n) >= 16777216.0f;
  }
  // Both kinds of end, and stalls, are in the sample.
  EXPECT_GT(errors, 10);
  EXPECT_LT(errors, 110);
  EXPECT_GT(stalls, 3);
}

// An error in the parallel part leaves the state of the passes before it, as the one-thread loop
// does, and the workers are gone: the next run starts afresh.
TEST(ParallelSum, AnErrorMidwayLeavesTheStateBeforeTheFailingPass) {
  arith::EstablishRunSettings();
  SeriesVariables start;
  start.LowIndex = -20000;
  start.HighIndex = 3e38f;
  start.A = 1.01f;
  start.B = 1;
  const Outcome alone = Sum(start, SumOptions{});
  SumOptions options;
  options.workers = 4;
  options.sequential_passes = 100;
  const Outcome parallel = Sum(start, options);
  ASSERT_TRUE(alone.ending);
  ASSERT_TRUE(parallel.ending);
  EXPECT_EQ(parallel.ending->site, alone.ending->site);
  EXPECT_EQ(parallel.sum, alone.sum);
  EXPECT_EQ(parallel.n, alone.n);
  EXPECT_GT(std::bit_cast<float>(alone.n), -20000.0f + 4096 * 3);  // deep inside the blocks
}

}  // namespace
}  // namespace torvek::series::summation
