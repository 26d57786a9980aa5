// The correctly rounded FYL2X (with a prepared x) and F2XM1, the software backend's and the x87
// backend's, beside the processor's own instructions, and the power's 2^y made of them (TwoToThe),
// on the same arguments in the same run: read
// the figures as ratios to the instructions' (--benchmark_enable_random_interleaving=true with
// repetitions interleaves them).
//
// Arguments as the power meets them: x = |A| and y = n singles for FYL2X; for F2XM1 the
// fraction |y - round(y)| of such products, spread over [0, 0.5]. Each iteration makes one
// operation on the next argument of a table of 1024, so the figures are throughputs; the slow
// paths and the preparation of x are measured alone.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"

#if TORVEK_HAVE_X87
#include "arith/x87/x87_backend.hpp"
#endif

namespace {

using torvek::arith::soft::Extended;
namespace soft = torvek::arith::soft;

constexpr std::size_t kArguments = 1024;

Extended Widen(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const std::uint64_t fraction = bits & 0x7FFFFF;
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  return soft::Make((bits >> 31) != 0, field - 127 + soft::kBias, (fraction << 40) | soft::kIntegerBit);
}

// Indices n from -3000 to 3000 (multiples of 1/8 too, as singles), A = 1.0001.
std::vector<Extended> FyL2xExponents() {
  std::mt19937_64 rng(1);
  std::vector<Extended> v;
  for (std::size_t i = 0; i < kArguments; ++i) {
    float n = static_cast<float>(static_cast<std::int64_t>(rng() % 48000) - 24000) / 8.0f;
    if (n == 0) n = 1;
    v.push_back(Widen(n));
  }
  return v;
}
const Extended kBase = Widen(1.0001f);

// Random fractions in [0, 0.5] with 64 significant bits, exponents mostly -1 to -12.
std::vector<Extended> F2xm1Arguments() {
  std::mt19937_64 rng(2);
  std::vector<Extended> v;
  for (std::size_t i = 0; i < kArguments; ++i) {
    const int exponent = -2 - static_cast<int>(rng() % 11);
    v.push_back(soft::Make(false, soft::kBias + exponent, rng() | soft::kIntegerBit));
  }
  return v;
}

void SoftFyl2xPrepared(benchmark::State& state) {
  const std::vector<Extended> ys = FyL2xExponents();
  const soft::PreparedLog2 x(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::Fyl2x(ys[i], x));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(SoftFyl2xPrepared);

void SoftF2xm1(benchmark::State& state) {
  const std::vector<Extended> xs = F2xm1Arguments();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::F2xm1(xs[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(SoftF2xm1);

void SoftPrepareLog2(benchmark::State& state) {
  std::mt19937_64 rng(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::PreparedLog2(soft::Make(false, soft::kBias + 1, rng() | soft::kIntegerBit)));
  }
}
BENCHMARK(SoftPrepareLog2);

void SoftFyl2xSlowPath(benchmark::State& state) {
  const std::vector<Extended> ys = FyL2xExponents();
  const soft::PreparedLog2 x(kBase);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::detail::Fyl2xSlow(ys[i], x));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(SoftFyl2xSlowPath);

void SoftF2xm1SlowPath(benchmark::State& state) {
  const std::vector<Extended> xs = F2xm1Arguments();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::detail::F2xm1Slow(xs[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(SoftF2xm1SlowPath);

// The power's step after FYL2X, 2^y (TwoToThe), on the y = n log2 A of FyL2xExponents: the
// split, F2XM1 of the fraction, AddOne, the reciprocal for a negative fraction and the scaling.
std::vector<Extended> PowerExponents() {
  const std::vector<Extended> ns = FyL2xExponents();
  const soft::PreparedLog2 x(kBase);
  std::vector<Extended> v;
  for (const Extended n : ns) v.push_back(soft::Fyl2x(n, x));
  return v;
}
void SoftTwoToThe(benchmark::State& state) {
  const std::vector<Extended> ys = PowerExponents();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(soft::TwoToThe(ys[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(SoftTwoToThe);

#if TORVEK_HAVE_X87
long double ToLongDouble(Extended x) {
  long double v = 0;
  std::memcpy(&v, &x.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &x.sign_exponent, 2);
  return v;
}
std::vector<long double> ToLongDoubles(const std::vector<Extended>& v) {
  std::vector<long double> r;
  for (const Extended& x : v) r.push_back(ToLongDouble(x));
  return r;
}

void X87Fyl2x(benchmark::State& state) {
  const std::vector<long double> ys = ToLongDoubles(FyL2xExponents());
  const long double x = ToLongDouble(kBase);
  torvek::arith::x87::EstablishRunSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::HardwareFyl2x(ys[i], x));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(X87Fyl2x);

void X87F2xm1(benchmark::State& state) {
  const std::vector<long double> xs = ToLongDoubles(F2xm1Arguments());
  torvek::arith::x87::EstablishRunSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::HardwareF2xm1(xs[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(X87F2xm1);

void X87CorrectFyl2x(benchmark::State& state) {
  const std::vector<long double> ys = ToLongDoubles(FyL2xExponents());
  const torvek::arith::x87::CorrectPreparedLog2 x(ToLongDouble(kBase));
  torvek::arith::x87::EstablishRunSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::CorrectFyl2x(ys[i], x));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(X87CorrectFyl2x);

void X87CorrectF2xm1(benchmark::State& state) {
  const std::vector<long double> xs = ToLongDoubles(F2xm1Arguments());
  torvek::arith::x87::EstablishRunSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::CorrectF2xm1(xs[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(X87CorrectF2xm1);

void X87TwoToThe(benchmark::State& state) {
  const std::vector<long double> ys = ToLongDoubles(PowerExponents());
  torvek::arith::x87::EstablishRunSettings();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::TwoToThe(ys[i]));
    i = (i + 1) % kArguments;
  }
}
BENCHMARK(X87TwoToThe);

void X87CorrectPrepareLog2(benchmark::State& state) {
  std::mt19937_64 rng(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::arith::x87::CorrectPreparedLog2(
        ToLongDouble(soft::Make(false, soft::kBias + 1, rng() | soft::kIntegerBit))));
  }
}
BENCHMARK(X87CorrectPrepareLog2);
#endif

}  // namespace
