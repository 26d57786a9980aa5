// A digest of values for tests that hold results to recorded ones: FNV-1a over each value's
// bytes taken from its value, least significant first (never from its bytes in memory), so the
// same values give the same digest on every target, whatever its byte order.
#pragma once

#include <cstdint>
#include <string_view>

#include "arith/extended_bits.hpp"

namespace torvek::test {

struct Digest {
  std::uint64_t h = 0xCBF29CE484222325u;
  // The low `bytes` bytes of `word`.
  void Add(std::uint64_t word, int bytes) {
    for (int k = 0; k < bytes; ++k, word >>= 8) h = (h ^ (word & 0xFF)) * 0x100000001B3u;
  }
  void Add(std::string_view text) {
    for (const char c : text) Add(static_cast<unsigned char>(c), 1);
    Add(0, 1);  // the end of the text, so that two texts cannot run together
  }
  // An Extended value's 80 bits (the software backend's values are these).
  void Add(arith::ExtendedBits x) {
    Add(x.significand, 8);
    Add(x.sign_exponent, 2);
  }
};

}  // namespace torvek::test
