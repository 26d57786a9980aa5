// Unsigned 128-bit integers for the software Extended backend.
//
// U128 is two 64-bit halves. Where the compiler has `unsigned __int128` the operations below use
// it (GCC and clang on 64-bit targets, wasm32 included); elsewhere, or when the build defines
// TORVEK_NO_INT128 (a test build checks that path), they are written with 64-bit integers only.
// Both paths give the same results for every operand: they are exact integer operations.
//
// Contract: every function is total on its stated domain, exact, constexpr where the language
// allows, and allocation-free. Shifts take counts 0..127 unless stated.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(TORVEK_NO_INT128)
#define TORVEK_HAVE_INT128 1
#else
#define TORVEK_HAVE_INT128 0
#endif

namespace torvek::arith::soft {

struct U128 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  friend constexpr bool operator==(U128, U128) = default;
};

#if TORVEK_HAVE_INT128
using Native128 = unsigned __int128;
constexpr Native128 ToNative(U128 x) { return (Native128{x.hi} << 64) | x.lo; }
constexpr U128 FromNative(Native128 x) {
  return U128{static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x)};
}
#endif

constexpr bool Less(U128 a, U128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
constexpr bool IsZero(U128 x) { return (x.hi | x.lo) == 0; }

// a + b modulo 2^128.
constexpr U128 Add(U128 a, U128 b) {
  const std::uint64_t lo = a.lo + b.lo;
  return U128{a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}
// a - b modulo 2^128.
constexpr U128 Sub(U128 a, U128 b) {
  return U128{a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

// The full product of two 64-bit numbers.
constexpr U128 Mul64(std::uint64_t a, std::uint64_t b) {
#if TORVEK_HAVE_INT128
  return FromNative(Native128{a} * b);
#else
  // Four 32 x 32 -> 64 partial products; the middle sums cannot overflow 64 bits.
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return U128{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

// x << n, 0 <= n <= 127.
constexpr U128 ShiftLeft(U128 x, int n) {
  if (n == 0) return x;
  if (n >= 64) return U128{x.lo << (n - 64), 0};
  return U128{(x.hi << n) | (x.lo >> (64 - n)), x.lo << n};
}
// x >> n, 0 <= n <= 127.
constexpr U128 ShiftRight(U128 x, int n) {
  if (n == 0) return x;
  if (n >= 64) return U128{0, x.hi >> (n - 64)};
  return U128{x.hi >> n, (x.lo >> n) | (x.hi << (64 - n))};
}
// The low n bits of x, 0 <= n <= 128.
constexpr U128 LowBits(U128 x, int n) {
  if (n >= 128) return x;
  if (n >= 64) return U128{n == 64 ? 0 : x.hi & ((std::uint64_t{1} << (n - 64)) - 1), x.lo};
  return U128{0, n == 0 ? 0 : x.lo & ((std::uint64_t{1} << n) - 1)};
}

// Number of leading zero bits; 128 for zero.
constexpr int CountLeadingZeros(U128 x) {
  if (x.hi != 0) return std::countl_zero(x.hi);
  return 64 + std::countl_zero(x.lo);
}

// The quotient and remainder of n / d for n < d * 2^64 (so the quotient fits 64 bits), d != 0.
struct Quotient64 {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
};
constexpr Quotient64 Divide(U128 n, std::uint64_t d) {
#if TORVEK_HAVE_INT128
  const Native128 nn = ToNative(n);
  return Quotient64{static_cast<std::uint64_t>(nn / d), static_cast<std::uint64_t>(nn % d)};
#else
  // Restoring division, one quotient bit per step: r < d holds before every step, so 2r + bit
  // fits in 65 bits, which the carry out of the shift holds.
  std::uint64_t r = n.hi, q = 0;
  for (int i = 63; i >= 0; --i) {
    const bool carry = (r >> 63) != 0;
    r = (r << 1) | ((n.lo >> i) & 1);
    q <<= 1;
    if (carry || r >= d) {
      r -= d;
      q |= 1;
    }
  }
  return Quotient64{q, r};
#endif
}

}  // namespace torvek::arith::soft
