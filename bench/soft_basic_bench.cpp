// The software Extended's basic operations beside the x87 instructions they stand for, on
// operands of the shapes a pass of the summation loop meets (normal values; powers near 1,
// fractions of the power's split, singles of the index and the sum).
//
// BM_Soft<Op> and BM_X87<Op> run the same operation over the same 1024 operand sets, each result
// kept (DoNotOptimize), so the figure is the cost of one operation with the processor free to
// overlap independent ones; divide one by the other for the ratio. BM_*AddChain is a dependent
// chain of sums (the latency of one). BM_SoftPassTail and BM_X87PassTail are the dependent chain
// of a pass after its power: the product with B, the sum with C and with Sum, the store to single
// and the index step, Sum and n carried from one pass to the next as the loop carries them.
// (The x87 backend's index step compiles to one SSE addition, which gives the same single: the
// sum of two singles rounded to 64 bits and then to 24 is the sum rounded once.)
//
//   build-rel/bench/soft_basic_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arith/soft/basic.hpp"
#include "arith/soft/decimal.hpp"
#include "arith/x87/x87_extended.hpp"

namespace {

namespace soft = torvek::arith::soft;
namespace x87 = torvek::arith::x87;
using Bits = torvek::arith::ExtendedBits;

constexpr std::size_t kCount = 1024;

// A fixed pseudo-random sequence (splitmix64).
struct Sequence {
  std::uint64_t state = 0x243F6A8885A308D3u;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A normal Extended with its unbiased exponent in lo..hi and a random significand and sign.
  Bits Normal(int lo, int hi, bool any_sign = true) {
    const int e = lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    return soft::Make(any_sign && (Next() & 1) != 0, 16383 + e, soft::kIntegerBit | Next());
  }
};

long double ToX87(Bits x) {
  long double r = 0;
  std::memcpy(&r, &x.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&r) + 8, &x.sign_exponent, 2);
  return r;
}

// The operand sets, built once: the software and the x87 runs read the same values.
struct Operands {
  std::vector<Bits> a, b;
  std::vector<long double> xa, xb;
  std::vector<float> fa;
};

template <typename Make>
Operands Build(Make make) {
  Operands o;
  Sequence s;
  for (std::size_t k = 0; k < kCount; ++k) {
    Bits a, b;
    float f = 0;
    make(s, a, b, f);
    o.a.push_back(a);
    o.b.push_back(b);
    o.xa.push_back(ToX87(a));
    o.xb.push_back(ToX87(b));
    o.fa.push_back(f);
  }
  return o;
}

const Operands& Sums() {  // positive terms and sums within 40 binades of each other
  static const Operands o = Build([](Sequence& s, Bits& a, Bits& b, float&) {
    a = s.Normal(-20, 20, false);
    b = s.Normal(-20, 20, false);
  });
  return o;
}
const Operands& MixedSums() {  // the same with random signs: half are differences
  static const Operands o = Build([](Sequence& s, Bits& a, Bits& b, float&) {
    a = s.Normal(-20, 20);
    b = s.Normal(-20, 20);
  });
  return o;
}
const Operands& Products() {  // a power and a coefficient
  static const Operands o = Build([](Sequence& s, Bits& a, Bits& b, float&) {
    a = s.Normal(-60, 60);
    b = s.Normal(-20, 20);
  });
  return o;
}
const Operands& PowerSteps() {  // the power's y (either sign) and 2^|f| - 1 in [2^-12, 1/2)
  static const Operands o = Build([](Sequence& s, Bits& a, Bits& b, float&) {
    a = s.Normal(-4, 6);
    b = s.Normal(-12, -2, false);
  });
  return o;
}
const Operands& Roots() {  // r = 2^|f| in [1, 2) for the reciprocal
  static const Operands o = Build([](Sequence& s, Bits& a, Bits&, float&) { a = s.Normal(0, 0, false); });
  return o;
}
const Operands& Scalings() {  // r near 1 and an integer i within +-100
  static const Operands o = Build([](Sequence& s, Bits& a, Bits& b, float&) {
    a = s.Normal(-1, 0, false);
    const auto i = static_cast<std::int64_t>(s.Next() % 201) - 100;
    b = soft::FromUint64(static_cast<std::uint64_t>(i < 0 ? -i : i));
    if (i < 0) b = soft::Negate(b);
  });
  return o;
}
const Operands& Singles() {  // sums to store within the single range, and singles to load
  static const Operands o = Build([](Sequence& s, Bits& a, Bits&, float& f) {
    a = s.Normal(-100, 100);
    f = std::bit_cast<float>(static_cast<std::uint32_t>(s.Next() % 0x7F000000u) | 0x00800000u);
  });
  return o;
}
const Operands& Indices() {  // the index: whole and fractional singles below 2^24
  static const Operands o = Build([](Sequence& s, Bits&, Bits&, float& f) {
    f = static_cast<float>(s.Next() % (1u << 24)) * (s.Next() % 2 == 0 ? 1.0f : 0.25f);
  });
  return o;
}

// One operation over every operand set, each result kept.
template <typename Op>
void Over(benchmark::State& state, std::size_t count, Op op) {
  for (auto _ : state) {
    for (std::size_t k = 0; k < count; ++k) {
      auto r = op(k);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

#define SOFT_AND_X87(NAME, SET, SOFT_EXPR, X87_EXPR)               \
  void BM_Soft##NAME(benchmark::State& state) {                    \
    const Operands& o = SET();                                     \
    soft::ClearFailureFlags();                                     \
    Over(state, kCount, [&](std::size_t k) { return SOFT_EXPR; }); \
  }                                                                \
  BENCHMARK(BM_Soft##NAME);                                        \
  void BM_X87##NAME(benchmark::State& state) {                     \
    const Operands& o = SET();                                     \
    x87::EstablishRunSettings();                                   \
    Over(state, kCount, [&](std::size_t k) { return X87_EXPR; });  \
  }                                                                \
  BENCHMARK(BM_X87##NAME)

SOFT_AND_X87(FromSingle, Singles, soft::FromSingle(o.fa[k]), x87::FromSingle(o.fa[k]));
SOFT_AND_X87(Add, Sums, soft::Add(o.a[k], o.b[k]), x87::Add(o.xa[k], o.xb[k]));
SOFT_AND_X87(AddMixedSigns, MixedSums, soft::Add(o.a[k], o.b[k]), x87::Add(o.xa[k], o.xb[k]));
SOFT_AND_X87(Subtract, MixedSums, soft::Subtract(o.a[k], o.b[k]), x87::Subtract(o.xa[k], o.xb[k]));
SOFT_AND_X87(Multiply, Products, soft::Multiply(o.a[k], o.b[k]), x87::Multiply(o.xa[k], o.xb[k]));
SOFT_AND_X87(AddOne, PowerSteps, soft::AddOne(o.b[k]), x87::AddOne(o.xb[k]));
SOFT_AND_X87(Reciprocal, Roots, soft::Reciprocal(o.a[k]), x87::Reciprocal(o.xa[k]));
SOFT_AND_X87(RoundToInteger, PowerSteps, soft::RoundToInteger(o.a[k]), x87::RoundToInteger(o.xa[k]));
SOFT_AND_X87(Scale, Scalings, soft::Scale(o.a[k], o.b[k]), x87::Scale(o.xa[k], o.xb[k]));
SOFT_AND_X87(StoreSingle, Singles, soft::StoreSingle(o.a[k]), x87::StoreSingle(o.xa[k]));
SOFT_AND_X87(StepSingle, Indices, soft::StepSingle(o.fa[k]), x87::StepSingle(o.fa[k]));
SOFT_AND_X87(NotLess, MixedSums, soft::NotLess(soft::Abs(o.a[k]), o.b[k]), x87::NotLess(x87::Abs(o.xa[k]), o.xb[k]));
SOFT_AND_X87(IsNegative, MixedSums, soft::IsNegative(o.a[k]), x87::IsNegative(o.xa[k]));

// The decimal conversion of an answer: 18 digits and a scale in -60..20.
void BM_SoftDecimalToSingle(benchmark::State& state) {
  Sequence s;
  Over(state, 1, [&](std::size_t) {
    return soft::DecimalToSingle(false, 100000000000000000u + s.Next() % 900000000000000000u,
                                 static_cast<int>(s.Next() % 81) - 60)
        .value;
  });
}
BENCHMARK(BM_SoftDecimalToSingle);
void BM_X87DecimalToSingle(benchmark::State& state) {
  Sequence s;
  x87::EstablishRunSettings();
  Over(state, 1, [&](std::size_t) {
    return x87::DecimalToSingle(false, 100000000000000000u + s.Next() % 900000000000000000u,
                                static_cast<int>(s.Next() % 81) - 60)
        .value;
  });
}
BENCHMARK(BM_X87DecimalToSingle);

// A dependent chain of sums: x := x + t_k, as the running sum of the loop forms them.
void BM_SoftAddChain(benchmark::State& state) {
  const Operands& o = Sums();
  for (auto _ : state) {
    Bits x = o.a[0];
    for (std::size_t k = 0; k < kCount; ++k) x = soft::Add(x, o.b[k]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_SoftAddChain);
void BM_X87AddChain(benchmark::State& state) {
  const Operands& o = Sums();
  x87::EstablishRunSettings();
  for (auto _ : state) {
    long double x = o.xa[0];
    for (std::size_t k = 0; k < kCount; ++k) x = x87::Add(x, o.xb[k]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_X87AddChain);

// The pass after its power, as a dependent chain: Sum := ((t * B) + C) + Sum stored to single,
// n := n + 1, with the loop's loads of the singles B, C, Sum and n, made as the pass makes them
// (the term by MultiplyThenAdd, the sum by AddAndStoreSingle).
void BM_SoftPassTail(benchmark::State& state) {
  const Operands& o = Products();
  const float B = 1.5f, C = 0.25f;
  soft::ClearFailureFlags();
  for (auto _ : state) {
    float sum = 0, n = 1;
    for (std::size_t k = 0; k < kCount; ++k) {
      const Bits term = soft::MultiplyThenAdd(soft::Abs(o.a[k]), soft::FromSingle(B), soft::FromSingle(C));
      sum = soft::AddAndStoreSingle(term, sum);
      n = soft::StepSingle(n);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_SoftPassTail);
void BM_X87PassTail(benchmark::State& state) {
  const Operands& o = Products();
  const float B = 1.5f, C = 0.25f;
  x87::EstablishRunSettings();
  for (auto _ : state) {
    float sum = 0, n = 1;
    for (std::size_t k = 0; k < kCount; ++k) {
      const long double term = x87::MultiplyThenAdd(x87::Abs(o.xa[k]), x87::FromSingle(B), x87::FromSingle(C));
      sum = x87::AddAndStoreSingle(term, sum);
      n = x87::StepSingle(n);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_X87PassTail);

}  // namespace
