// The out-of-line half of the extended module: the run's settings, the raise of the checked
// operations, and the bit-level view of the format. The operations the summation loop repeats
// are inline in extended.hpp.
#include "calc/extended.hpp"

#include <cstring>

namespace torvek::calc {

void SetArithmeticSettings() {
  LoadControlWord(kRunControlWord);
  ClearExceptionFlags();
}

void RaiseOverflow(run::Site site) { run::RaiseError(run::kOverflow, site); }

// The in-memory layout of the x87 format on x86-64 (little endian): bytes 0..7 the significand,
// bytes 8..9 the sign (bit 15) and the biased exponent (bits 0..14); bytes 10..15 are padding.
ExtendedParts Unpack(Extended x) {
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &x, sizeof bytes);
  ExtendedParts parts;
  std::memcpy(&parts.significand, bytes, 8);
  std::uint16_t sign_exponent;
  std::memcpy(&sign_exponent, bytes + 8, 2);
  parts.negative = (sign_exponent & 0x8000) != 0;
  parts.biased_exponent = sign_exponent & 0x7FFF;
  return parts;
}

Extended Pack(const ExtendedParts& parts) {
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &parts.significand, 8);
  const auto sign_exponent =
      static_cast<std::uint16_t>((parts.negative ? 0x8000 : 0) | (parts.biased_exponent & 0x7FFF));
  std::memcpy(bytes + 8, &sign_exponent, 2);
  Extended x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

}  // namespace torvek::calc
