// The cost of one pass of the summation loop, against the bare x87 instruction chain it is made
// of, and the longest runs the loop can make.
//
// BM_Pass runs SumSeries over kPasses passes with a non-trivial power (A = 1.0000001, so every
// power takes the whole main computation) and reports the time per pass. BM_BareChain runs the
// same number of passes of the bare chain: FYL2X, FRNDINT, FSUB, F2XM1, FLD1/FADD, FSCALE, FMUL,
// FADD, FADD, FSTP m32 and the FADD of the step, with no settings, no checks and no calls. Both
// carry Sum and n from pass to pass through memory, as the loop does, so the processor may
// overlap passes in both. The pass should cost at most 1.2 times the chain.
//
// BM_PassBesideRaw measures the build's pass and the pass with the processor's own FYL2X and
// F2XM1 instructions (the raw-instruction pass, from a second copy of the layers: raw_pass.hpp)
// in the same iterations, alternately, and reports both per pass and their ratio: the cost of
// correct rounding on this processor. The build's pass should cost at most 1.3 times the raw one.
//
// BM_LongestRun counts the index from -2^24 to 2^24 (2^25 + 1 passes, each with a power); the
// stalled runs start at -3E38, where the index never moves, with a term of 1 (Sum stops at 2^24)
// and of 1E-45 (Sum stops at 2^-125), about 2^24 passes each that only add and store.
#include <benchmark/benchmark.h>

#include <chrono>

#include "arith/extended.hpp"
#include "series/series.hpp"
#if TORVEK_BENCH_RAW_PASS
#include "raw_pass.hpp"
#endif

namespace {

using torvek::series::SeriesVariables;

constexpr int kPasses = 1024;

SeriesVariables Variables(float low, float high, float A, float B, float C) {
  SeriesVariables vars;
  vars.LowIndex = low;
  vars.HighIndex = high;
  vars.A = A;
  vars.B = B;
  vars.C = C;
  return vars;
}

void PerPass(benchmark::State& state, double passes) {
  state.counters["per_pass"] =
      benchmark::Counter(passes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The base, as the argument: 1.0000001 keeps y = n * log2 A below 1/4 (i = 0, f > 0), the like-
// for-like case of the chain; 1.01 takes y up to 14.7, so i > 0 and f of either sign (the pass
// then divides for f < 0, which the chain never does); -1.0000001 is the first with a negative
// sign (the parity of each whole n gives the power's sign), which BM_Pass compares with the first;
// -1.01 the second with a negative sign; 0.97, in (0, 1), gives y from -0.04 down to -45; 0.5, a
// power of two, gives whole y (every fraction 0, the power exact).
float Base(const benchmark::State& state) {
  switch (state.range(0)) {
    case 0: return 1.0000001f;
    case 1: return 1.01f;
    case 2: return -1.0000001f;
    case 3: return -1.01f;
    case 4: return 0.97f;
    default: return 0.5f;
  }
}

void BM_Pass(benchmark::State& state) {
  torvek::arith::EstablishRunSettings();
  for (auto _ : state) {
    SeriesVariables vars = Variables(1, kPasses, Base(state), 1, 0);
    torvek::series::summation::SumSeries(vars);
    benchmark::DoNotOptimize(vars.Sum);
  }
  PerPass(state, kPasses);
}
BENCHMARK(BM_Pass)->DenseRange(0, 5);

#if TORVEK_BENCH_RAW_PASS
// The build's pass and the raw-instruction pass alternately, each iteration both (in turn
// first), timed apart.
void BM_PassBesideRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  torvek::arith::EstablishRunSettings();
  const float A = Base(state);
  Clock::duration raw{}, build{};
  bool raw_first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const auto start = Clock::now();
      if (raw_first == (k == 0)) {
        benchmark::DoNotOptimize(raw_pass::SumSeries(1, kPasses, A, 1, 0));
        raw += Clock::now() - start;
      } else {
        SeriesVariables vars = Variables(1, kPasses, A, 1, 0);
        torvek::series::summation::SumSeries(vars);
        benchmark::DoNotOptimize(vars.Sum);
        build += Clock::now() - start;
      }
    }
    raw_first = !raw_first;
  }
  const double passes = static_cast<double>(state.iterations()) * kPasses;
  state.counters["raw_per_pass"] = std::chrono::duration<double, std::nano>(raw).count() / passes;
  state.counters["build_per_pass"] = std::chrono::duration<double, std::nano>(build).count() / passes;
  state.counters["ratio"] = std::chrono::duration<double>(build) / std::chrono::duration<double>(raw);
}
BENCHMARK(BM_PassBesideRaw)->DenseRange(0, 5);
#endif

// One pass of the bare chain on n, A, B, C and Sum in memory.
inline void BareChainPass(float& n, float A, float B, float C, float& Sum) {
  asm volatile(
      "flds %[n]\n\t"             // st0 = n
      "flds %[A]\n\t"             // st0 = A, st1 = n
      "fyl2x\n\t"                 // st0 = y = n * log2(A)
      "fld %%st(0)\n\t"           // st0 = y, st1 = y
      "frndint\n\t"               // st0 = i, st1 = y
      "fxch %%st(1)\n\t"          // st0 = y, st1 = i
      "fsub %%st(1), %%st\n\t"    // st0 = f = y - i
      "f2xm1\n\t"                 // st0 = 2^f - 1
      "fld1\n\t"
      "faddp %%st, %%st(1)\n\t"   // st0 = 2^f, st1 = i
      "fscale\n\t"                // st0 = 2^f * 2^i
      "fstp %%st(1)\n\t"          // drop i: st0 = A^n
      "fmuls %[B]\n\t"
      "fadds %[C]\n\t"
      "fadds %[Sum]\n\t"
      "fstps %[Sum]\n\t"          // Sum := ((A^n * B) + C) + Sum
      "flds %[n]\n\t"
      "fld1\n\t"
      "faddp %%st, %%st(1)\n\t"
      "fstps %[n]\n\t"            // n := n + 1
      : [n] "+m"(n), [Sum] "+m"(Sum)
      : [A] "m"(A), [B] "m"(B), [C] "m"(C)
      : "st", "st(1)", "memory");
}

void BM_BareChain(benchmark::State& state) {
  torvek::arith::EstablishRunSettings();
  for (auto _ : state) {
    float n = 1, Sum = 0;
    const float limit = kPasses;
    const float A = Base(state);
    while (n <= limit) BareChainPass(n, A, 1, 0, Sum);
    benchmark::DoNotOptimize(Sum);
  }
  torvek::arith::EstablishRunSettings();
  PerPass(state, kPasses);
}
BENCHMARK(BM_BareChain)->Arg(0)->Arg(1);

// The argument is the number of cores the run uses: the calling thread and argument - 1 workers.
void RunToTheEnd(benchmark::State& state, SeriesVariables start, double passes) {
  torvek::arith::EstablishRunSettings();
  torvek::series::summation::SumOptions options;
  options.workers = static_cast<int>(state.range(0)) - 1;
  for (auto _ : state) {
    SeriesVariables vars = start;
    torvek::series::summation::SumSeries(vars, options);
    benchmark::DoNotOptimize(vars.Sum);
  }
  PerPass(state, passes);
}

constexpr float k2To24 = 16777216.0f;

void BM_LongestRun(benchmark::State& state) {
  RunToTheEnd(state, Variables(-k2To24, k2To24, 1.0000001f, 1, 0), 2 * 16777216.0 + 1);
}
BENCHMARK(BM_LongestRun)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// A short run (bounds 1 and 10): the same cost whatever the cores, since it starts no thread.
void BM_ShortRun(benchmark::State& state) { RunToTheEnd(state, Variables(1, 10, 1.0000001f, 1, 0), 10); }
BENCHMARK(BM_ShortRun)->Arg(1)->Arg(8);

void BM_StalledTermOne(benchmark::State& state) {
  RunToTheEnd(state, Variables(-3e38f, 3e38f, 1, 1, 0), 16777217.0);
}
BENCHMARK(BM_StalledTermOne)->Unit(benchmark::kMillisecond)->Arg(1);

void BM_StalledTermTiny(benchmark::State& state) {
  RunToTheEnd(state, Variables(-3e38f, 3e38f, 1, 1e-45f, 0), 16777217.0);
}
BENCHMARK(BM_StalledTermTiny)->Unit(benchmark::kMillisecond)->Arg(1);

}  // namespace
