// Unsigned 128-bit integers: the one 128-bit helper of the whole program (the software Extended
// backend's significand products and quotients, the number text's exact scaling and its tables).
//
// U128 is two 64-bit halves, high and low, as values: nothing here depends on byte order, on the
// width of long or of a pointer, or on the compiler having a 128-bit type. Where the target
// multiplies 64 by 64 bits into 128 and divides 128 by 64 bits as instructions, Mul64 and Divide
// use `unsigned __int128` (GCC and clang on x86-64 and aarch64). Elsewhere they take the portable
// paths written with 64-bit integers: on targets without __int128 (32-bit ARM and x86), when the
// build defines TORVEK_NO_INT128, and on WebAssembly, whose compilers have __int128 but make each
// product or quotient a call to a library routine for full 128-bit operands (a pass of the series
// costs more in the page with them: doc/performance.md). Both paths give the same results for every
// operand: they are exact integer operations, and a test holds both (the one in force and the
// portable one, detail::) against GMP on every target.
//
// Contract: every function is total on its stated domain, exact, constexpr (so tables built at
// compile time take the same paths), and allocation-free. Shifts take counts 0..127 unless stated.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(__wasm__) && !defined(TORVEK_NO_INT128)
#define TORVEK_HAVE_INT128 1
#else
#define TORVEK_HAVE_INT128 0
#endif

namespace torvek::arith {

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
constexpr U128 Sub(U128 a, U128 b) { return U128{a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo}; }
// A 64-bit number as a U128.
constexpr U128 Widen(std::uint64_t x) { return U128{0, x}; }

namespace detail {
// Mul64 from four 32 x 32 -> 64 partial products; the middle sums cannot overflow 64 bits.
constexpr U128 Mul64Portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return U128{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}
}  // namespace detail

// The full product of two 64-bit numbers.
constexpr U128 Mul64(std::uint64_t a, std::uint64_t b) {
#if TORVEK_HAVE_INT128
  return FromNative(Native128{a} * b);
#else
  return detail::Mul64Portable(a, b);
#endif
}

// a * b modulo 2^128: the low 64 bits of a.hi * b are the only ones of that product below 2^128.
constexpr U128 MultiplyLow(U128 a, std::uint64_t b) { return Add(Mul64(a.lo, b), U128{a.hi * b, 0}); }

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

namespace detail {
// Divide by long division in base 2^32 (Knuth's Algorithm D, TAOCP vol. 2, 4.3.1, for a
// two-digit divisor and two quotient digits).
constexpr Quotient64 DividePortable(U128 n, std::uint64_t d) {
  assert(d != 0 && n.hi < d);
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  // Normalize: n and d shifted left together until d's top bit is set; the quotient is the same,
  // the remainder comes out shifted. The shifted n still has its top word below the shifted d.
  const int shift = std::countl_zero(d);
  const std::uint64_t v = d << shift, v1 = v >> 32, v0 = v & (kBase - 1);
  std::uint64_t remainder = shift == 0 ? n.hi : (n.hi << shift) | (n.lo >> (64 - shift));
  const std::uint64_t low = n.lo << shift;
  const std::uint64_t digits[2] = {low >> 32, low & (kBase - 1)};
  std::uint64_t quotient = 0;
  for (const std::uint64_t next : digits) {
    // The digit of (remainder * 2^32 + next) / v, remainder < v: estimated from the top words,
    // it is at most 2 too large once v is normalized (Knuth's Theorem B), and the test against
    // v's low digit corrects it; the estimate is taken down from 2^32 first, so the product
    // digit * v0 fits 64 bits, and rhat stays below 2^32 in the test, so the shift does too.
    std::uint64_t digit = remainder / v1, rhat = remainder % v1;
    while (digit >= kBase || digit * v0 > ((rhat << 32) | next)) {
      --digit;
      rhat += v1;
      if (rhat >= kBase) break;
    }
    // The new remainder is below v: computed modulo 2^64, the bits shifted out do not matter.
    remainder = ((remainder << 32) | next) - digit * v;
    quotient = (quotient << 32) | digit;
  }
  return Quotient64{quotient, remainder >> shift};
}
}  // namespace detail

constexpr Quotient64 Divide(U128 n, std::uint64_t d) {
#if TORVEK_HAVE_INT128
  const Native128 nn = ToNative(n);
  return Quotient64{static_cast<std::uint64_t>(nn / d), static_cast<std::uint64_t>(nn % d)};
#else
  return detail::DividePortable(n, d);
#endif
}

}  // namespace torvek::arith
