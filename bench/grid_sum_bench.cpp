// The cost of summing a stretch of terms in a binade's grid (what a worker adds to a block of
// terms), against the additions made one by one the fast way (what the thread that adds in pass
// order makes without it), and of applying a summed stretch to the true Sum.
//
// The terms are the longest run's near its end: A^n for A = 1.0000001 and n just below 2^24
// (about 7.4), added to a Sum near 5E7, where the store rounds every addition.
#include <benchmark/benchmark.h>

#include <vector>

#include "arith/extended.hpp"
#include "summation/grid_sum.hpp"
#include "summation/term.hpp"

namespace {

using torvek::arith::Extended;
using namespace torvek::summation;
using torvek::summation::SeriesVariables;

constexpr int kPasses = 2048;
constexpr float kSum = 5.0e7f;

std::vector<Extended> Terms(float a = 1.0000001f, float first_n = 16777216.0f - kPasses) {
  torvek::arith::EstablishRunSettings();
  SeriesVariables vars;
  vars.A = a;
  vars.B = 1;
  const Coefficients c(vars);
  std::vector<Extended> terms;
  for (int j = 0; j < kPasses; ++j) terms.push_back(FastTerm(c, first_n + j).value);
  return terms;
}

void PerPass(benchmark::State& state) {
  state.counters["per_pass"] = benchmark::Counter(kPasses, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

void BM_OneByOne(benchmark::State& state) {
  const std::vector<Extended> terms = Terms();
  for (auto _ : state) {
    float sum = kSum;
    for (const Extended& t : terms) sum = FastSum(t, sum);
    benchmark::DoNotOptimize(sum);
  }
  PerPass(state);
}
BENCHMARK(BM_OneByOne);

void BM_SumStretch(benchmark::State& state) {
  const std::vector<Extended> terms = Terms();
  StretchSums sums;
  for (auto _ : state) {
    SumStretch(terms.data(), kPasses, kSum, sums);
    benchmark::DoNotOptimize(sums.end);
  }
  PerPass(state);
}
BENCHMARK(BM_SumStretch);

// A summed stretch applied to a start other than the predicted one: its pieces' checks.
void BM_AddStretch(benchmark::State& state) {
  const std::vector<Extended> terms = Terms();
  StretchSums sums;
  SumStretch(terms.data(), kPasses, kSum, sums);
  for (auto _ : state) {
    float sum = kSum + 64;
    benchmark::DoNotOptimize(AddStretch(sums, terms.data(), sum));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AddStretch);

// A Sum with no grid: the longest run's start for A = -1.0000001, whose Sum changes binade in
// every pass, so that every addition is made one by one (what the thread that adds makes for
// every block of such a run).
void BM_OneByOneNoGrid(benchmark::State& state) {
  const std::vector<Extended> terms = Terms(-1.0000001f, -16777216.0f);
  for (auto _ : state) {
    float sum = 0;
    for (const Extended& t : terms) sum = FastSum(t, sum);
    benchmark::DoNotOptimize(sum);
  }
  PerPass(state);
}
BENCHMARK(BM_OneByOneNoGrid);

// The same from the Sum the run has reached at the pass given (its start, the middle, the end):
// a Sum may there stay in its binade for a pass or two, which the walk must not pay for in every
// pass.
void BM_SumStretchNoGrid(benchmark::State& state) {
  torvek::arith::EstablishRunSettings();
  SeriesVariables vars;
  vars.A = -1.0000001f;
  vars.B = 1;
  const Coefficients c(vars);
  float sum = 0;
  const float first = static_cast<float>(state.range(0));
  for (float n = -16777216.0f; n < first; n += 1) sum = FastSum(FastTerm(c, n).value, sum);
  const std::vector<Extended> terms = Terms(-1.0000001f, first);
  StretchSums sums;
  for (auto _ : state) {
    SumStretch(terms.data(), kPasses, sum, sums);
    benchmark::DoNotOptimize(sums.end);
  }
  PerPass(state);
}
BENCHMARK(BM_SumStretchNoGrid)->Arg(-16777216)->Arg(0)->Arg(16000000);

}  // namespace
