// The stored tables and the bit patterns the program's results are made of, the same on every
// target: each group folded into a digest (support/digest.hpp: from the values, never from their
// bytes in memory) and held to the digest recorded here on x86-64. The program computes with
// 64-bit words and the 80-bit format's fields only, so a target with another width of long or
// of a pointer, without unsigned __int128 (32-bit ARM and x86), with the other arithmetic backend
// or with the other byte order gives the very same digests; a table built at compile time on
// another path (the 128-bit helper's portable one), a value that went through a wider or
// narrower type, or bytes read in memory order would show here. The run's tests hold the same
// everywhere (make check runs this test on every target it builds).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "arith/extended.hpp"
#include "arith/soft/exp2.hpp"
#include "arith/soft/multiprecision.hpp"
#include "arith/ten_powers.hpp"
#include "number/format_single.hpp"
#include "number/number_scan.hpp"
#include "support/digest.hpp"

namespace torvek {
namespace {

using test::Digest;

void Add(Digest& d, arith::U128 x) {
  d.Add(x.hi, 8);
  d.Add(x.lo, 8);
}

// The bit patterns of singles that reach every scale of the number text (each exponent, the
// subnormals included) with significands of several shapes; both signs of a few.
template <typename F>
void ForKeySingles(F f) {
  for (std::uint32_t biased = 0; biased <= 254; ++biased) {
    for (const std::uint32_t fraction : {0x000000u, 0x000001u, 0x2AAAAAu, 0x400000u, 0x7FFFFFu}) {
      const std::uint32_t bits = (biased << 23) | fraction;
      if (bits == 0) continue;
      f(arith::BitCast<float>(bits));
      if (fraction == 0x2AAAAAu) f(arith::BitCast<float>(bits | 0x80000000u));
    }
  }
}

void ExpectRecorded(const char* name, std::uint64_t recorded, const Digest& d) {
  EXPECT_EQ(d.h, recorded) << name << ": recorded 0x" << std::hex << recorded << "u, this target 0x" << d.h << "u";
}

// The powers of ten of the decimal scaling, ln 2 of the slow paths, 2^(j/256) - 1 of F2XM1.
TEST(SameOnEveryTarget, StoredTables) {
  Digest d;
  for (const auto& sign : arith::kTenPowerFactors)
    for (const auto& place : sign)
      for (const arith::ExtendedBits factor : place) d.Add(factor);
  for (const std::uint64_t limb : arith::soft::mp::kLn2Limbs) d.Add(limb, 8);
  for (const arith::U128 entry : arith::soft::detail::kExp2Table) Add(d, entry);
  ExpectRecorded("StoredTables", 0x727779d536450ed6u, d);
}

// The number text of every scale: the exact scaling by the compile-time table of powers of five
// (products, shifts) or by a 128-bit quotient, then the roundings.
TEST(SameOnEveryTarget, NumberTextOfEveryScale) {
  Digest d;
  ForKeySingles([&](float x) { d.Add(number::FormatSingle(x).view()); });
  ExpectRecorded("NumberTextOfEveryScale", 0xa1ab51e4627374a1u, d);
}

// The scanner's conversion over the whole decimal range: every factor of the power-of-ten table,
// the roundings to double and single, the overflow and the underflow to zero.
TEST(SameOnEveryTarget, ScannedNumbers) {
  Digest d;
  for (int e = -50; e <= 40; ++e) {
    for (const char* digits :
         {"1", "1.5", "9.999999", "9.9999995", "4.9406564584124654", "3.4028235677973366", "123456789012345678901"}) {
      const std::string text = std::string(digits) + "E" + std::to_string(e);
      const number::NumberScan scan = number::ScanNumber(text, 0);
      d.Add(arith::BitCast<std::uint32_t>(scan.value), 4);
      d.Add(static_cast<std::uint8_t>(scan.error), 1);
      d.Add(scan.end, 1);
    }
  }
  ExpectRecorded("ScannedNumbers", 0xd74205393b4efe86u, d);
}

// Extended values as the backend holds them: every decimal scale of N, the singles widened, the
// largest whole numbers.
TEST(SameOnEveryTarget, ExtendedBitPatterns) {
  arith::EstablishRunSettings();
  Digest d;
  for (int scale = arith::kMinDecimalScale; scale <= arith::kMaxDecimalScale; ++scale) {
    d.Add(arith::ToBits(arith::ScaleDecimal(123456789012345678u, scale)));
  }
  ForKeySingles([&](float x) { d.Add(arith::ToBits(arith::FromSingle(x))); });
  for (const std::uint64_t n : {~std::uint64_t{0}, std::uint64_t{1} << 63, (std::uint64_t{1} << 53) + 1}) {
    d.Add(arith::ToBits(arith::FromUint64(n)));
  }
  ExpectRecorded("ExtendedBitPatterns", 0xa2b8b9b1105a15cbu, d);
}

}  // namespace
}  // namespace torvek
