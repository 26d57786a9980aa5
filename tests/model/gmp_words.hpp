// 64-bit words into and out of GMP integers, whatever the width of long. GMP's and MPFR's _ui
// functions take and give an unsigned long, which has 32 bits on 32-bit targets: a significand
// passed through one would lose its high half there, silently.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace torvek::model {

// z := w.
inline void SetWord(mpz_t z, std::uint64_t w) { mpz_import(z, 1, -1, sizeof w, 0, 0, &w); }
// z := hi * 2^64 + lo.
inline void SetWords(mpz_t z, std::uint64_t hi, std::uint64_t lo) {
  const std::uint64_t words[2] = {lo, hi};
  mpz_import(z, 2, -1, sizeof lo, 0, 0, words);
}

// The low 64 bits of |z|, from its limbs (of 32 or 64 bits).
inline std::uint64_t LowWord(const mpz_t z) {
  std::uint64_t w = 0;
  for (int i = 0; i * GMP_NUMB_BITS < 64; ++i)
    w |= static_cast<std::uint64_t>(mpz_getlimbn(z, i)) << (i * GMP_NUMB_BITS);
  return w;
}

}  // namespace torvek::model
