// FormatSingle throughput: typical sums, and values spread over the whole exponent range (the
// exhaustive check calls it 2^32 times, so its speed decides that run's length).

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "number/format_single.hpp"

namespace {

std::vector<float> RandomFinite(std::size_t count) {
  std::mt19937 random(7);
  std::vector<float> values;
  while (values.size() < count) {
    const auto bits = static_cast<std::uint32_t>(random());
    if (((bits >> 23) & 0xFF) != 0xFF) values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

void BM_FormatSingleSmallIntegers(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::number::FormatSingle(value));
    value = value < 1e6f ? value + 1 : 0;
  }
}
BENCHMARK(BM_FormatSingleSmallIntegers);

void BM_FormatSingleRandomBits(benchmark::State& state) {
  const std::vector<float> values = RandomFinite(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(torvek::number::FormatSingle(values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_FormatSingleRandomBits);

}  // namespace
