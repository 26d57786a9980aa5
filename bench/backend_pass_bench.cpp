// The software backend's pass against the default x86-64 (x87) pass, side by side in one program:
// the x87 build's SumSeries and the same loop of a copy of the layers built on the software
// backend (soft_pass.hpp, bench/CMakeLists.txt), made alternately in the same iterations (the
// order swapped every iteration) and timed apart, so that a machine shared with other work shifts
// both alike. Each reports the medians of the two per-pass times and of their ratio soft / x87.
//
// BM_SoftOverX87/<base>: 1,024 passes from n = 1, for the bases of pass_bench (A > 0 with y below
// 1/4, A > 0 with fractions of both signs, A < 0 twice, A in (0, 1), a power of two).
// BM_SoftOverX87Longest/<window>: 4,096 passes of the longest run (n from -2^24 to 2^24) from
// seven starts across it, for A = 1.0000001 and -1.0000001, and seven windows of 0.97's powers from
// n = -2,000 to 2^24 (the far end the range rule's zeros): every fraction and scaling those runs
// meet.
//
//   taskset -c 3 build/bench/bench/backend_pass_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "arith/extended.hpp"
#include "summation/summation.hpp"
#if TORVEK_BENCH_SOFT_PASS
#include "soft_pass.hpp"
#endif

namespace {

#if TORVEK_BENCH_SOFT_PASS

float X87Pass(float low, float high, float A) {
  torvek::summation::SeriesVariables vars;
  vars.LowIndex = low;
  vars.HighIndex = high;
  vars.A = A;
  vars.B = 1;
  vars.C = 0;
  torvek::summation::SumSeries(vars);
  return vars.Sum;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void SideBySide(benchmark::State& state, float low, float high, float A) {
  using Clock = std::chrono::steady_clock;
  torvek::arith::EstablishRunSettings();
  const double passes = static_cast<double>(high - low) + 1;
  std::vector<double> x87, soft, ratio;
  bool soft_first = false;
  for (auto _ : state) {
    double t_x87 = 0, t_soft = 0;
    for (int k = 0; k < 2; ++k) {
      const auto start = Clock::now();
      if (soft_first == (k == 0)) {
        benchmark::DoNotOptimize(soft_pass::SumSeries(low, high, A, 1, 0));
        t_soft = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / passes;
      } else {
        benchmark::DoNotOptimize(X87Pass(low, high, A));
        t_x87 = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / passes;
      }
    }
    soft_first = !soft_first;
    x87.push_back(t_x87);
    soft.push_back(t_soft);
    ratio.push_back(t_soft / t_x87);
  }
  state.counters["x87_ns"] = Median(x87);
  state.counters["soft_ns"] = Median(soft);
  state.counters["ratio"] = Median(ratio);
}

float Base(int index) {
  switch (index) {
    case 0: return 1.0000001f;
    case 1: return 1.01f;
    case 2: return -1.0000001f;
    case 3: return -1.01f;
    case 4: return 0.97f;
    default: return 0.5f;
  }
}

void BM_SoftOverX87(benchmark::State& state) { SideBySide(state, 1, 1024, Base(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SoftOverX87)->DenseRange(0, 5);

// The argument: the base (0: 1.0000001, 1: -1.0000001, 2: 0.97) times 8 plus the window. For 0.97
// the windows start at -2,000 and above: a power of 0.97 below n = -2,900 or so overflows the Sum.
void BM_SoftOverX87Longest(benchmark::State& state) {
  constexpr float kStarts[2][7] = {{-16777216.0f, -8388608.0f, -1048576.0f, 1.0f, 1048576.0f, 8388608.0f, 16773120.0f},
                                   {-2000.0f, 1.0f, 4096.0f, 65536.0f, 1048576.0f, 8388608.0f, 16773120.0f}};
  constexpr float kBases[] = {1.0000001f, -1.0000001f, 0.97f};
  const int base = static_cast<int>(state.range(0)) / 8, window = static_cast<int>(state.range(0)) % 8;
  const float start = kStarts[base == 2 ? 1 : 0][window];
  SideBySide(state, start, start + 4095, kBases[base]);
}
BENCHMARK(BM_SoftOverX87Longest)->DenseRange(0, 6)->DenseRange(8, 14)->DenseRange(16, 22);

#endif

}  // namespace
