// Exact reference model of the decimal-to-single conversion, in rational arithmetic (GMP).
//
// Shared by the unit test, the fuzz target and the exhaustive check. It owns nothing of the
// program: every rounding the conversion makes is written out here on exact rationals, so a
// fault in the x87 steps, the factor table, the double rounding or the overflow thresholds of the
// program shows up as a difference.
//
//   x0 = N; for each nonzero octal digit of |e|, lowest first:  x = round64(x * round64(10^(+-k)))
//   Overflow if x >= 2^1024 - 2^970;  d = round_double(x);  Overflow if d >= (2 - 2^-24) * 2^127;
//   f = round_single(d), negated for a typed "-".
// round64: nearest, ties to even, 64-bit significand, unbounded exponent (the values stay far
// inside the Extended range). round_double / round_single: IEEE nearest-even with subnormals.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace torvek::model {

// 2^k as a rational.
inline mpq_class PowerOfTwo(long k) {
  mpz_class one = 1;
  mpq_class q;
  if (k >= 0) {
    mpz_class v;
    mpz_mul_2exp(v.get_mpz_t(), one.get_mpz_t(), static_cast<mp_bitcnt_t>(k));
    q = v;
  } else {
    mpz_class v;
    mpz_mul_2exp(v.get_mpz_t(), one.get_mpz_t(), static_cast<mp_bitcnt_t>(-k));
    q = mpq_class(mpz_class(1), v);
  }
  q.canonicalize();
  return q;
}

inline mpq_class PowerOfTen(long k) {
  mpz_class v;
  mpz_ui_pow_ui(v.get_mpz_t(), 10, static_cast<unsigned long>(k < 0 ? -k : k));
  mpq_class q = k < 0 ? mpq_class(mpz_class(1), v) : mpq_class(v);
  q.canonicalize();
  return q;
}

// floor(log2 (num / den)) for num, den > 0.
inline long FloorLog2(const mpz_class& num, const mpz_class& den) {
  long k = static_cast<long>(mpz_sizeinbase(num.get_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(den.get_mpz_t(), 2));
  // Now 2^(k-1) < num/den < 2^(k+1); num/den < 2^k decides between k - 1 and k.
  mpz_class a = num, c = den;
  if (k >= 0) {
    mpz_mul_2exp(c.get_mpz_t(), c.get_mpz_t(), static_cast<mp_bitcnt_t>(k));
  } else {
    mpz_mul_2exp(a.get_mpz_t(), a.get_mpz_t(), static_cast<mp_bitcnt_t>(-k));
  }
  return a < c ? k - 1 : k;
}
inline long FloorLog2(const mpq_class& q) { return FloorLog2(q.get_num(), q.get_den()); }

// Rounds q >= 0 to nearest, ties to even, with `bits` significant bits and no quantum below
// 2^minQuantum (the subnormal limit; pass a very negative value for none). Integer arithmetic
// only: m = floor(q / 2^quantum) with remainder r, rounded up when 2r > divisor or 2r = divisor
// with m odd.
inline mpq_class RoundToBits(const mpq_class& q, int bits, long minQuantum) {
  if (q == 0) return q;
  long quantum = FloorLog2(q) - (bits - 1);
  if (quantum < minQuantum) quantum = minQuantum;
  mpz_class num = q.get_num(), den = q.get_den();
  if (quantum >= 0) {
    mpz_mul_2exp(den.get_mpz_t(), den.get_mpz_t(), static_cast<mp_bitcnt_t>(quantum));
  } else {
    mpz_mul_2exp(num.get_mpz_t(), num.get_mpz_t(), static_cast<mp_bitcnt_t>(-quantum));
  }
  mpz_class m, r;
  mpz_fdiv_qr(m.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), 1);
  const int half = mpz_cmp(r.get_mpz_t(), den.get_mpz_t());
  if (half > 0 || (half == 0 && mpz_odd_p(m.get_mpz_t()))) ++m;
  return mpq_class(m) * PowerOfTwo(quantum);
}

constexpr long kNoLimit = -1000000;
inline mpq_class Round64(const mpq_class& q) { return RoundToBits(q, 64, kNoLimit); }
inline mpq_class RoundDouble(const mpq_class& q) { return RoundToBits(q, 53, -1074); }
inline mpq_class RoundSingle(const mpq_class& q) { return RoundToBits(q, 24, -149); }

// The exact value of a finite Extended number given by its 80 bits (sign, 15-bit exponent,
// 64-bit significand).
inline mpq_class ExactValue(std::uint64_t significand, std::uint16_t signExponent) {
  const int biased = signExponent & 0x7FFF;
  mpz_class m;
  mpz_import(m.get_mpz_t(), 1, -1, sizeof significand, 0, 0, &significand);
  mpq_class v = mpq_class(m) * PowerOfTwo((biased == 0 ? 1 : biased) - 16383 - 63);
  return (signExponent & 0x8000) ? mpq_class(-v) : v;
}

// The factor of octal digit `digit` at `place` for a scale of sign `negative`: the exact power
// of ten 10^(+-digit * 8^place) rounded to a 64-bit significand.
inline mpq_class ComputeFactor(bool negative, int place, int digit) {
  long k = digit;
  for (int p = 0; p < place; ++p) k *= 8;
  return Round64(PowerOfTen(negative ? -k : k));
}

// The same, computed once (thread-safe initialisation; read-only afterwards).
inline const mpq_class& Factor(bool negative, int place, int digit) {
  struct Table {
    mpq_class f[2][3][8];
    Table() {
      for (int s = 0; s < 2; ++s)
        for (int p = 0; p < 3; ++p)
          for (int d = 0; d < 8; ++d) f[s][p][d] = ComputeFactor(s == 1, p, d);
    }
  };
  static const Table table;
  return table.f[negative ? 1 : 0][place][digit];
}

struct Outcome {
  bool overflow = false;
  std::uint32_t bits = 0;  // the single, when not overflow
  bool operator==(const Outcome&) const = default;
};

// The single of an exact rational that is a single value (as RoundSingle returns), with a sign.
inline std::uint32_t SingleBits(bool negative, const mpq_class& magnitude) {
  const float f = static_cast<float>(magnitude.get_d());  // exact: magnitude is a single
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits | (negative ? 0x80000000u : 0u);
}

// x = N * 10^scale with the three 64-bit roundings (exact rational, positive).
inline mpq_class ModelScale(const mpz_class& n, int scale) {
  mpq_class x(n);
  const bool negative = scale < 0;
  long magnitude = negative ? -scale : scale;
  for (int place = 0; place < 3; ++place, magnitude /= 8) {
    const int digit = static_cast<int>(magnitude % 8);
    if (digit != 0) x = Round64(x * Factor(negative, place, digit));
  }
  return x;
}

// The conversion from N (10^17 <= N < 10^18) and the limited scale.
inline Outcome ModelDecimal(bool negative, const mpz_class& n, int scale) {
  static const mpq_class doubleOverflow = PowerOfTwo(1024) - PowerOfTwo(970);
  static const mpq_class singleOverflow = (2 - PowerOfTwo(-24)) * PowerOfTwo(127);
  const mpq_class x = ModelScale(n, scale);
  if (x >= doubleOverflow) return {true, 0};
  const mpq_class d = RoundDouble(x);
  if (d >= singleOverflow) return {true, 0};
  return {false, SingleBits(negative, RoundSingle(d))};
}

// The first 18 significant digits of q > 0 (truncated) and the scale e with q ~ N * 10^e.
struct Digits18 {
  mpz_class n;
  long scale = 0;
};
inline Digits18 FirstDigits(const mpq_class& q) {
  // Estimate the decimal exponent from the binary one, then settle it exactly.
  long scale = static_cast<long>((FloorLog2(q) + 1) * 0.30102999566398120) - 18;
  const mpz_class low("100000000000000000"), high("1000000000000000000");
  for (;;) {
    const mpq_class s = q / PowerOfTen(scale);
    mpz_class n;
    mpz_fdiv_q(n.get_mpz_t(), s.get_num_mpz_t(), s.get_den_mpz_t());
    if (n < low) {
      --scale;
    } else if (n >= high) {
      ++scale;
    } else {
      return {n, scale};
    }
  }
}

// The exact decimal digits of a dyadic rational m * 2^q (m > 0 odd or not), as a string
// "digits" with the decimal exponent: value = 0.digits * 10^exponent. Used to type exact values.
struct ExactDecimal {
  std::string digits;
  long exponent = 0;
};
inline ExactDecimal DyadicDecimal(const mpz_class& m, long q) {
  // m * 2^q = m * 5^-q * 10^q for q < 0: an integer of digits scaled by 10^q.
  mpz_class v = m;
  long exponent10 = 0;
  if (q >= 0) {
    mpz_mul_2exp(v.get_mpz_t(), v.get_mpz_t(), static_cast<mp_bitcnt_t>(q));
  } else {
    mpz_class five;
    mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(-q));
    v *= five;
    exponent10 = q;
  }
  std::string s = v.get_str();
  const long k = static_cast<long>(s.size()) + exponent10;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return {s, k};
}

// Random decimal conversions to test: N and e over the whole range, and N, e next to the decimal
// of a single or of a midpoint between two adjacent singles (where the two roundings matter).
struct DecimalSample {
  bool negative = false;
  mpz_class n;
  int scale = 0;
};

class DecimalSampler {
 public:
  explicit DecimalSampler(std::uint64_t seed) : rng_(seed) {}

  DecimalSample Next() {
    DecimalSample s;
    s.negative = (rng_() & 1) != 0;
    if (rng_() % 2 == 0) {
      std::uniform_int_distribution<std::uint64_t> n(100000000000000000u, 999999999999999999u);
      std::uniform_int_distribution<int> e(-346, 314);
      s.n = mpz_class(std::to_string(n(rng_)));
      s.scale = e(rng_);
      return s;
    }
    // A positive finite single or a midpoint above it, its first 18 digits nudged a little.
    std::uniform_int_distribution<std::uint32_t> bits(1, 0x7F7FFFFF);
    const std::uint32_t b = bits(rng_);
    float f, g;
    const std::uint32_t b1 = b + 1;
    std::memcpy(&f, &b, 4);
    std::memcpy(&g, &b1, 4);
    mpq_class v(f);
    if (rng_() & 1) v = (mpq_class(f) + mpq_class(g)) / 2;
    Digits18 d = FirstDigits(v);
    std::uniform_int_distribution<int> nudge(-2, 2);
    d.n += nudge(rng_);
    if (d.n < mpz_class("100000000000000000")) d.n = mpz_class("100000000000000000");
    if (d.n > mpz_class("999999999999999999")) d.n = mpz_class("999999999999999999");
    s.n = d.n;
    s.scale = static_cast<int>(d.scale);
    return s;
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

}  // namespace torvek::model
