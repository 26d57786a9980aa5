// The 128-bit helper against GMP, on every target: the product, the low product and the quotient
// in force (unsigned __int128 where the target has it, the portable path elsewhere) and the
// portable paths themselves (detail::), on edge operands and on random ones whose divisors have
// every length from 1 to 64 bits. GMP takes and gives the numbers as 64-bit words, so the check
// is the same on a 32-bit target.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arith/u128.hpp"
#include "model/gmp_words.hpp"

namespace torvek::arith {
namespace {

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

// Exact references in GMP integers, the words least significant first.
class Gmp {
 public:
  Gmp() { mpz_inits(a_, b_, r_, q_, high_, nullptr); }
  ~Gmp() { mpz_clears(a_, b_, r_, q_, high_, nullptr); }
  Gmp(const Gmp&) = delete;
  Gmp& operator=(const Gmp&) = delete;

  // a * b, all of it (two words) or modulo 2^128.
  U128 Product(U128 a, std::uint64_t b) {
    Set(a_, a);
    Set(b_, Widen(b));
    mpz_mul(r_, a_, b_);
    mpz_fdiv_r_2exp(r_, r_, 128);
    return Get(r_);
  }
  // n / d and n % d.
  Quotient64 Quotient(U128 n, std::uint64_t d) {
    Set(a_, n);
    Set(b_, Widen(d));
    mpz_fdiv_qr(q_, r_, a_, b_);
    const U128 q = Get(q_);
    EXPECT_EQ(q.hi, 0u);
    return Quotient64{q.lo, Get(r_).lo};
  }

 private:
  static void Set(mpz_t z, U128 x) { model::SetWords(z, x.hi, x.lo); }
  // z < 2^128 here.
  U128 Get(const mpz_t z) {
    const std::uint64_t lo = model::LowWord(z);
    mpz_tdiv_q_2exp(high_, z, 64);
    return U128{model::LowWord(high_), lo};
  }
  mpz_t a_, b_, r_, q_, high_;
};

void ExpectProduct(Gmp& gmp, std::uint64_t a, std::uint64_t b) {
  const U128 exact = gmp.Product(Widen(a), b);
  ASSERT_EQ(Mul64(a, b), exact) << a << " * " << b;
  ASSERT_EQ(detail::Mul64Portable(a, b), exact) << a << " * " << b;
}

void ExpectLowProduct(Gmp& gmp, U128 a, std::uint64_t b) {
  ASSERT_EQ(MultiplyLow(a, b), gmp.Product(a, b)) << a.hi << ":" << a.lo << " * " << b;
}

void ExpectQuotient(Gmp& gmp, U128 n, std::uint64_t d) {
  const Quotient64 exact = gmp.Quotient(n, d);
  for (const Quotient64 got : {Divide(n, d), detail::DividePortable(n, d)}) {
    ASSERT_EQ(got.quotient, exact.quotient) << n.hi << ":" << n.lo << " / " << d;
    ASSERT_EQ(got.remainder, exact.remainder) << n.hi << ":" << n.lo << " / " << d;
  }
}

TEST(U128, ProductsAreExact) {
  Gmp gmp;
  for (const std::uint64_t a : kEdges)
    for (const std::uint64_t b : kEdges) {
      ASSERT_NO_FATAL_FAILURE(ExpectProduct(gmp, a, b));
      for (const std::uint64_t hi : kEdges) ASSERT_NO_FATAL_FAILURE(ExpectLowProduct(gmp, U128{hi, a}, b));
    }
  Random random{1};
  for (int i = 0; i < 1'000'000; ++i) {
    ASSERT_NO_FATAL_FAILURE(ExpectProduct(gmp, random.OfLength(1 + i % 64), random.Next()));
    ASSERT_NO_FATAL_FAILURE(ExpectLowProduct(gmp, U128{random.Next(), random.Next()}, random.OfLength(1 + i % 64)));
  }
}

TEST(U128, QuotientsAreExact) {
  Gmp gmp;
  // Edge divisors with edge and extreme numerators (the top word just below the divisor).
  for (const std::uint64_t d : kEdges) {
    if (d == 0) continue;
    for (const std::uint64_t lo : kEdges)
      for (const std::uint64_t hi : {std::uint64_t{0}, d / 2, d - 1})
        ASSERT_NO_FATAL_FAILURE(ExpectQuotient(gmp, U128{hi, lo}, d));
  }
  // Random divisors of every length: each normalization shift, and top digits of every size,
  // which is where the estimated quotient digit needs its corrections.
  Random random{2};
  for (int i = 0; i < 2'000'000; ++i) {
    const std::uint64_t d = random.OfLength(1 + i % 64);
    const std::uint64_t hi = i % 7 == 0 ? d - 1 - (random.Next() & 0xFF) % d : random.Next() % d;
    ASSERT_NO_FATAL_FAILURE(ExpectQuotient(gmp, U128{hi, random.Next()}, d));
  }
}

// The paths in force: compile-time evaluation takes the same ones.
static_assert(Mul64(kMax, kMax) == U128{kMax - 1, 1});
static_assert(MultiplyLow(U128{kMax, kMax}, kMax) == U128{kMax, 1});
static_assert(Divide(U128{kMax - 1, 1}, kMax).quotient == kMax);
static_assert(detail::DividePortable(U128{0x7FFFFFFFu, 0}, 0x80000000u).remainder == 0);

}  // namespace
}  // namespace torvek::arith
