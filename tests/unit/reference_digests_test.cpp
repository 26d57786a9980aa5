// The operations whose tests take their references from GMP and MPFR, on every target: the
// number text, the decimal conversion of the scanner, and the software backend's FYL2X and F2XM1.
// Each runs over a fixed stream of arguments, its results folded into one digest, against the
// digest of the exact references recorded here. Where GMP and MPFR are (the Linux builds) the
// recording is checked too: the references' own results over the same streams give the same
// digests. So a build that has neither (Windows) still shows that its results are the exact ones.
// The build's own FYL2X and F2XM1 (the x87 backend's correctly rounded ones, or the software
// backend's) give the same digests; where there is an x87, its own FYL2X and F2XM1 instructions
// stay within one unit in the last place of the correctly rounded results, as the tests against
// MPFR hold them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "arith/extended.hpp"
#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"
#include "arith/soft_transcendental_arguments.hpp"
#include "number/format_single.hpp"
#include "number/number_scan.hpp"
#include "support/digest.hpp"

#if __has_include(<gmp.h>) && __has_include(<mpfr.h>)
#define TORVEK_HAVE_REFERENCES 1
#include "arith/soft_transcendental_reference.hpp"
#include "format_single_reference.hpp"
#include "model/number_scan_model.hpp"
#else
#define TORVEK_HAVE_REFERENCES 0
#endif

namespace torvek {
namespace {

using arith::soft::Extended;
namespace reference = arith::soft::reference;

constexpr int kDraws = 20'000;  // per stream: quick under an emulator too

using test::Digest;

// The singles of the number text's stream: every finite bit pattern is as likely.
float DrawSingle(std::mt19937_64& rng) {
  std::uint32_t bits;
  do bits = static_cast<std::uint32_t>(rng());
  while (((bits >> 23) & 0xFF) == 0xFF);
  return std::bit_cast<float>(bits);
}

// A decimal answer of the scanner's stream: up to 18 digits with a point somewhere and an
// exponent, so that its value is exactly n * 10^scale.
struct Decimal {
  std::string line;
  bool negative;
  std::string digits;  // n
  int scale;
};
Decimal DrawDecimal(std::mt19937_64& rng) {
  Decimal d;
  d.negative = (rng() & 1) != 0;
  const int count = 1 + static_cast<int>(rng() % 18);
  for (int k = 0; k < count; ++k) d.digits.push_back(static_cast<char>('0' + rng() % 10));
  const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(count + 1));  // digits after it: count - point
  const int exponent = static_cast<int>(rng() % 100) - 60;
  d.scale = exponent - (count - point);
  d.line = d.negative ? "-" : "";
  d.line += d.digits.substr(0, static_cast<std::size_t>(point)) + "." +
            d.digits.substr(static_cast<std::size_t>(point));
  d.line += "E" + std::to_string(exponent);
  return d;
}

// What the program makes of each stream.
std::uint64_t NumberTextDigest() {
  std::mt19937_64 rng(0x7E57);
  Digest d;
  for (int k = 0; k < kDraws; ++k) d.Add(number::FormatSingle(DrawSingle(rng)).view());
  return d.h;
}
std::uint64_t ScanDigest() {
  std::mt19937_64 rng(0x5CA7);
  Digest d;
  for (int k = 0; k < kDraws; ++k) {
    const number::NumberScan scan = number::ScanNumber(DrawDecimal(rng).line, 0);
    const bool overflow = scan.error == number::ScanError::Overflow;
    d.Add(overflow ? 1 : 0, 1);
    d.Add(overflow ? 0 : std::bit_cast<std::uint32_t>(scan.value), 4);
  }
  return d.h;
}
// The digests of FYL2X and F2XM1 as `fyl2x` and `f2xm1` (on the 80 bits) give them.
template <typename Fyl2x>
std::uint64_t Fyl2xDigest(Fyl2x fyl2x) {
  std::mt19937_64 rng(0xF712);
  Digest d;
  for (int k = 0; k < kDraws; ++k) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    d.Add(fyl2x(a.y, a.x));
  }
  return d.h;
}
template <typename F2xm1>
std::uint64_t F2xm1Digest(F2xm1 f2xm1) {
  std::mt19937_64 rng(0xF2E1);
  Digest d;
  for (int k = 0; k < kDraws; ++k) d.Add(f2xm1(reference::RandomF2xm1Argument(rng)));
  return d.h;
}
std::uint64_t Fyl2xDigest() {
  return Fyl2xDigest([](Extended y, Extended x) { return arith::soft::Fyl2x(y, x); });
}
std::uint64_t F2xm1Digest() {
  return F2xm1Digest([](Extended x) { return arith::soft::F2xm1(x); });
}

// The digests of the exact references over the same streams.
constexpr std::uint64_t kNumberText = 0xd90c07b73e899f02u;
constexpr std::uint64_t kScan = 0x489e9e092536082du;
constexpr std::uint64_t kFyl2x = 0x4a554ce7fcd75d74u;
constexpr std::uint64_t kF2xm1 = 0x20c13ffb15e312f2u;

TEST(ReferenceDigests, NumberTextIsTheExactReferencesText) {
  EXPECT_EQ(NumberTextDigest(), kNumberText) << std::hex << NumberTextDigest();
#if TORVEK_HAVE_REFERENCES
  std::mt19937_64 rng(0x7E57);
  test::FormatReference exact;
  Digest d;
  for (int k = 0; k < kDraws; ++k) d.Add(exact.Format(DrawSingle(rng)).text);
  EXPECT_EQ(d.h, kNumberText) << "the recording: " << std::hex << d.h;
#endif
}

TEST(ReferenceDigests, DecimalConversionIsTheExactModels) {
  EXPECT_EQ(ScanDigest(), kScan) << std::hex << ScanDigest();
#if TORVEK_HAVE_REFERENCES
  std::mt19937_64 rng(0x5CA7);
  Digest d;
  for (int k = 0; k < kDraws; ++k) {
    const Decimal decimal = DrawDecimal(rng);
    const model::Outcome exact = model::ModelDecimal(decimal.negative, mpz_class(decimal.digits, 10), decimal.scale);
    // A zero typed as "-0" is zero; the model gives it its sign, as it does a value that rounds
    // to zero (which keeps it).
    const bool typed_zero = decimal.digits.find_first_not_of('0') == std::string::npos;
    d.Add(exact.overflow ? 1 : 0, 1);
    d.Add(exact.overflow || typed_zero ? 0 : exact.bits, 4);
  }
  EXPECT_EQ(d.h, kScan) << "the recording: " << std::hex << d.h;
#endif
}

TEST(ReferenceDigests, SoftFyl2xAndF2xm1AreCorrectlyRounded) {
  EXPECT_EQ(Fyl2xDigest(), kFyl2x) << std::hex << Fyl2xDigest();
  EXPECT_EQ(F2xm1Digest(), kF2xm1) << std::hex << F2xm1Digest();
#if TORVEK_HAVE_REFERENCES
  std::mt19937_64 rng(0xF712);
  Digest y;
  for (int k = 0; k < kDraws; ++k) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    y.Add(reference::ReferenceFyl2x(a.y, a.x));
  }
  EXPECT_EQ(y.h, kFyl2x) << "the recording: " << std::hex << y.h;
  rng.seed(0xF2E1);
  Digest f;
  for (int k = 0; k < kDraws; ++k) f.Add(reference::ReferenceF2xm1(reference::RandomF2xm1Argument(rng)));
  EXPECT_EQ(f.h, kF2xm1) << "the recording: " << std::hex << f.h;
#endif
}

// The build's own primitives, as the power calls them (a prepared x, the run's settings).
TEST(ReferenceDigests, TheBuildsFyl2xAndF2xm1AreCorrectlyRounded) {
  if (!arith::kCorrectTranscendentals) GTEST_SKIP() << "built with the processor's own FYL2X and F2XM1";
  const arith::RunSettingsScope settings;
  const auto fyl2x = [](Extended y, Extended x) {
    return arith::ToBits(arith::Fyl2x(arith::FromBits(y), arith::PreparedLog2(arith::FromBits(x))));
  };
  const auto f2xm1 = [](Extended x) { return arith::ToBits(arith::F2xm1(arith::FromBits(x))); };
  EXPECT_EQ(Fyl2xDigest(fyl2x), kFyl2x) << std::hex << Fyl2xDigest(fyl2x);
  EXPECT_EQ(F2xm1Digest(f2xm1), kF2xm1) << std::hex << F2xm1Digest(f2xm1);
}

#if TORVEK_TEST_HAVE_X87
TEST(ReferenceDigests, X87WithinOneUnitOfTheCorrectlyRoundedResults) {
  std::mt19937_64 rng(0xF712);
  for (int k = 0; k < kDraws; ++k) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    ASSERT_LE(reference::UlpDistance(reference::X87Fyl2x(a.y, a.x), arith::soft::Fyl2x(a.y, a.x)), 1u)
        << "FYL2X draw " << k;
  }
  rng.seed(0xF2E1);
  for (int k = 0; k < kDraws; ++k) {
    const Extended x = reference::RandomF2xm1Argument(rng);
    ASSERT_LE(reference::UlpDistance(reference::X87F2xm1(x), arith::soft::F2xm1(x)), 1u) << "F2XM1 draw " << k;
  }
}
#endif

}  // namespace
}  // namespace torvek
