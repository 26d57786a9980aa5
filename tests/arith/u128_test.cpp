// The portable 128-bit product and quotient of the software backend (the paths of WebAssembly
// and of targets without __int128) against the compiler's unsigned __int128, on edge operands
// and on random ones whose divisors have every length from 1 to 64 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arith/soft/u128.hpp"

namespace torvek::arith::soft {
namespace {

#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

constexpr std::uint64_t kMax = ~std::uint64_t{0};

// SplitMix64: a fixed, well-mixed sequence.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number of exactly `bits` bits (1..64).
  std::uint64_t OfLength(int bits) { return (Next() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1)); }
};

// Words where carries, digit boundaries and the estimate's corrections sit.
const std::vector<std::uint64_t> kEdges = {0,
                                           1,
                                           2,
                                           0xFFFFFFFFu,
                                           0x100000000u,
                                           0x100000001u,
                                           0x7FFFFFFFFFFFFFFFu,
                                           0x8000000000000000u,
                                           0x8000000000000001u,
                                           0x80000000FFFFFFFFu,
                                           0xFFFFFFFF00000000u,
                                           0xFFFFFFFF00000001u,
                                           kMax - 1,
                                           kMax};

void ExpectProduct(std::uint64_t a, std::uint64_t b) {
  const Wide p = Wide{a} * b;
  const U128 got = detail::Mul64Portable(a, b);
  ASSERT_EQ(got, (U128{static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)})) << a << " * " << b;
}

void ExpectQuotient(U128 n, std::uint64_t d) {
  const Wide wide_n = (Wide{n.hi} << 64) | n.lo;
  const Quotient64 got = detail::DividePortable(n, d);
  ASSERT_EQ(got.quotient, static_cast<std::uint64_t>(wide_n / d)) << n.hi << ":" << n.lo << " / " << d;
  ASSERT_EQ(got.remainder, static_cast<std::uint64_t>(wide_n % d)) << n.hi << ":" << n.lo << " / " << d;
}

TEST(U128, PortableProductIsExact) {
  for (const std::uint64_t a : kEdges)
    for (const std::uint64_t b : kEdges) ASSERT_NO_FATAL_FAILURE(ExpectProduct(a, b));
  Random random{1};
  for (int i = 0; i < 1'000'000; ++i) ASSERT_NO_FATAL_FAILURE(ExpectProduct(random.OfLength(1 + i % 64), random.Next()));
}

TEST(U128, PortableQuotientIsExact) {
  // Edge divisors with edge and extreme numerators (the top word just below the divisor).
  for (const std::uint64_t d : kEdges) {
    if (d == 0) continue;
    for (const std::uint64_t lo : kEdges)
      for (const std::uint64_t hi : {std::uint64_t{0}, d / 2, d - 1}) ASSERT_NO_FATAL_FAILURE(ExpectQuotient(U128{hi, lo}, d));
  }
  // Random divisors of every length: each normalization shift, and top digits of every size,
  // which is where the estimated quotient digit needs its corrections.
  Random random{2};
  for (int i = 0; i < 2'000'000; ++i) {
    const std::uint64_t d = random.OfLength(1 + i % 64);
    const std::uint64_t hi = i % 7 == 0 ? d - 1 - (random.Next() & 0xFF) % d : random.Next() % d;
    ASSERT_NO_FATAL_FAILURE(ExpectQuotient(U128{hi, random.Next()}, d));
  }
}

// The paths in force: compile-time evaluation takes the same ones.
static_assert(Mul64(kMax, kMax) == U128{kMax - 1, 1});
static_assert(Divide(U128{kMax - 1, 1}, kMax).quotient == kMax);
static_assert(detail::DividePortable(U128{0x7FFFFFFFu, 0}, 0x80000000u).remainder == 0);
#else
TEST(U128, PortableProductIsExact) { GTEST_SKIP() << "no unsigned __int128 to compare with"; }
#endif

}  // namespace
}  // namespace torvek::arith::soft
