// The cost of one pass of the summation loop, against the bare x87 instruction chain it is made
// of, and the longest runs the loop can make.
//
// BM_Pass runs SumSeries over kPasses passes with a non-trivial power (A = 1.0000001, so every
// power takes the whole main computation) and reports the time per pass. BM_BareChain runs the
// same number of passes of the bare chain: FYL2X, FRNDINT, FSUB, FABS, F2XM1, FLD1/FADD, the
// reciprocal where f < 0, FSCALE, the sign of an odd power of a negative base, FMUL, FADD, FADD,
// FSTP m32 and the FADD of the step, with no settings, no checks and no calls. Both carry Sum and
// n from pass to pass through memory, as the loop does, so the processor may overlap passes in
// both. BM_PassOverChain times the pass with the raw instructions (the bare chain's own: the
// build's pass on a build with them) and the chain one right after the other, 1,024 passes each,
// and gives the medians of their times and ratios, so that a machine shared with other work
// shifts both alike: the pass should cost at most 1.05 times the chain, for each base.
// BM_BlockOverPass likewise times the passes made in blocks, as the workers make them, on one
// thread against the loop's own: what a pass costs more in a block.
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

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <vector>

#include "arith/extended.hpp"
#include "series/series.hpp"
#include "summation/block_pipeline.hpp"
#include "summation/grid_sum.hpp"
#include "summation/index_jump.hpp"
#if TORVEK_BENCH_RAW_PASS
#include "raw_pass.hpp"
#endif

namespace {

using torvek::summation::SeriesVariables;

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
  state.counters["per_pass"] = benchmark::Counter(passes, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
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
    torvek::summation::SumSeries(vars);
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
        torvek::summation::SumSeries(vars);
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

// One pass of the bare chain on n, |A|, B, C and Sum in memory, with the power's own steps around
// F2XM1: its argument |f|, the reciprocal for f < 0, and for a negative base the sign of an odd
// power (`odd`, the parity of n, tested on its bits as the power tests it).
inline void BareChainPass(float& n, float magnitude, bool odd, float B, float C, float& Sum) {
  asm volatile(
      "flds %[n]\n\t"           // st0 = n
      "flds %[A]\n\t"           // st0 = |A|, st1 = n
      "fyl2x\n\t"               // st0 = y = n * log2 |A|
      "fld %%st(0)\n\t"         // st0 = y, st1 = y
      "frndint\n\t"             // st0 = i, st1 = y
      "fxch %%st(1)\n\t"        // st0 = y, st1 = i
      "fsub %%st(1), %%st\n\t"  // st0 = f = y - i
      "fldz\n\t"
      "fcomip %%st(1), %%st\n\t"  // 0 against f: above when f < 0
      "fabs\n\t"                  // st0 = |f|
      "f2xm1\n\t"                 // st0 = 2^|f| - 1
      "fld1\n\t"
      "faddp %%st, %%st(1)\n\t"  // st0 = r = 2^|f|, st1 = i
      "jna 1f\n\t"
      "fld1\n\t"
      "fdiv %%st(1), %%st\n\t"  // st0 = 1 / r
      "fstp %%st(1)\n"
      "1:\n\t"
      "fscale\n\t"        // st0 = r * 2^i
      "fstp %%st(1)\n\t"  // drop i: st0 = |A|^n
      "testb %[odd], %[odd]\n\t"
      "jz 2f\n\t"
      "fchs\n"  // an odd power of a negative base
      "2:\n\t"
      "fmuls %[B]\n\t"
      "fadds %[C]\n\t"
      "fadds %[Sum]\n\t"
      "fstps %[Sum]\n\t"  // Sum := ((A^n * B) + C) + Sum
      "flds %[n]\n\t"
      "fld1\n\t"
      "faddp %%st, %%st(1)\n\t"
      "fstps %[n]\n\t"  // n := n + 1
      : [n] "+m"(n), [Sum] "+m"(Sum)
      : [A] "m"(magnitude), [odd] "q"(odd), [B] "m"(B), [C] "m"(C)
      : "st", "st(1)", "cc", "memory");
}

// The parity of a whole n below 2^24 from its bits, as the power tells it: the units bit of the
// significand.
bool Odd(float n) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(n);
  const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
  return e >= 0 && e <= 23 && ((((bits & 0x7FFFFF) | 0x800000) >> (23 - e)) & 1) != 0;
}

// kPasses passes of the bare chain for the base A.
float BareChain(float A) {
  const bool negative = A < 0;
  float n = 1, Sum = 0;
  while (n <= float{kPasses}) BareChainPass(n, negative ? -A : A, negative && Odd(n), 1, 0, Sum);
  return Sum;
}

void BM_BareChain(benchmark::State& state) {
  torvek::arith::EstablishRunSettings();
  for (auto _ : state) benchmark::DoNotOptimize(BareChain(Base(state)));
  torvek::arith::EstablishRunSettings();
  PerPass(state, kPasses);
}
BENCHMARK(BM_BareChain)->DenseRange(0, 5);

// The pass with the raw instructions: the raw-instruction copy's where the build rounds them
// correctly, the build's own where it uses them.
float RawPass(float A) {
#if TORVEK_BENCH_RAW_PASS
  return raw_pass::SumSeries(1, kPasses, A, 1, 0);
#else
  SeriesVariables vars = Variables(1, kPasses, A, 1, 0);
  torvek::summation::SumSeries(vars);
  return vars.Sum;
#endif
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_PassOverChain(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  torvek::arith::EstablishRunSettings();
  const float A = Base(state);
  std::vector<double> pass, chain, ratio;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(RawPass(A));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(BareChain(A));
    const auto t2 = Clock::now();
    pass.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kPasses);
    chain.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kPasses);
    ratio.push_back(pass.back() / chain.back());
  }
  torvek::arith::EstablishRunSettings();
  state.counters["pass_ns"] = Median(pass);
  state.counters["chain_ns"] = Median(chain);
  state.counters["ratio"] = Median(ratio);
}
BENCHMARK(BM_PassOverChain)->DenseRange(0, 5);

// The passes as the workers make them, all on this one thread (the pipeline with no worker: its
// owner makes every block), against the loop's own passes, interleaved at a fine grain: what a
// pass costs more when it is made in a block (its term stored, its addition summed in the grid
// and applied). The argument is the base, as above.
void BM_BlockOverPass(benchmark::State& state) {
  using namespace torvek::summation;
  torvek::arith::EstablishRunSettings();
  const SeriesVariables vars = Variables(1, 3e38f, Base(state), 1, 0);
  const Coefficients coefficients(vars);
  const PassIndices indices(1.0f, torvek::arith::SingleUpperBound(float{32 * PassBlock::kPasses}));
  std::vector<double> block, pass, ratio;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      BlockPipeline pipeline(coefficients, indices, 0.0f, BlockPipeline::Settings{});
      float sum = 0;
      for (std::int64_t b = 0; b < pipeline.blocks(); ++b) {
        const PassBlock& made = pipeline.Next(b);
        AddStretch(made.sums, made.term, sum);
        pipeline.Release(b, sum);
      }
      benchmark::DoNotOptimize(sum);
    }
    const auto t1 = std::chrono::steady_clock::now();
    SeriesVariables run = Variables(1, float{32 * PassBlock::kPasses}, Base(state), 1, 0);
    SumSeries(run);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run.Sum);
    block.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / indices.passes());
    pass.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / indices.passes());
    ratio.push_back(block.back() / pass.back());
  }
  state.counters["block_ns"] = Median(block);
  state.counters["pass_ns"] = Median(pass);
  state.counters["ratio"] = Median(ratio);
}
BENCHMARK(BM_BlockOverPass)->Arg(0)->Arg(2);

// The argument is the number of cores the run uses: the calling thread and argument - 1 workers.
void RunToTheEnd(benchmark::State& state, SeriesVariables start, double passes) {
  torvek::arith::EstablishRunSettings();
  torvek::summation::SumOptions options;
  options.workers = static_cast<int>(state.range(0)) - 1;
  for (auto _ : state) {
    SeriesVariables vars = start;
    torvek::summation::SumSeries(vars, options);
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

void BM_StalledTermOne(benchmark::State& state) { RunToTheEnd(state, Variables(-3e38f, 3e38f, 1, 1, 0), 16777217.0); }
BENCHMARK(BM_StalledTermOne)->Unit(benchmark::kMillisecond)->Arg(1);

void BM_StalledTermTiny(benchmark::State& state) {
  RunToTheEnd(state, Variables(-3e38f, 3e38f, 1, 1e-45f, 0), 16777217.0);
}
BENCHMARK(BM_StalledTermTiny)->Unit(benchmark::kMillisecond)->Arg(1);

}  // namespace
