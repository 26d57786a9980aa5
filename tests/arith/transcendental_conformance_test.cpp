// The build's own FYL2X and F2XM1, as the program calls them (arith/extended.hpp: Fyl2x with a
// PreparedLog2, F2xm1), held to correctly rounded MPFR references on every target and backend:
// the program's arguments (singles), arguments of every kind, the hard cases nearest a rounding
// midpoint, and the exact cases. Every default build is correctly rounded in every case, so the
// same answers give the same bytes on every computer; only an x87 build configured for the
// processor's instructions may differ, by one unit in the last place at most.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "arith/extended.hpp"
#include "soft_transcendental_reference.hpp"
#include "transcendental_hard_cases.hpp"

namespace torvek::arith {
namespace {

namespace reference = soft::reference;

std::string Hex(ExtendedBits x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}

// Counts the results that are not the reference's (and checks they are one unit away at most).
struct Conformance {
  int checked = 0, off = 0;
  void Expect(ExtendedBits got, ExtendedBits expected, const std::string& what) {
    ++checked;
    if (got == expected) return;
    ++off;
    if (kCorrectTranscendentals) {
      ADD_FAILURE() << what << ": " << Hex(got) << ", correctly rounded " << Hex(expected);
    } else {
      EXPECT_LE(reference::UlpDistance(got, expected), 1u)
          << what << ": " << Hex(got) << ", correctly rounded " << Hex(expected);
    }
  }
  void Fyl2x(ExtendedBits y, ExtendedBits x, const PreparedLog2& prepared) {
    const RunSettingsScope settings;
    Expect(ToBits(arith::Fyl2x(FromBits(y), prepared)), reference::ReferenceFyl2x(y, x), Hex(y) + " * log2 " + Hex(x));
  }
  void F2xm1(ExtendedBits f) {
    const RunSettingsScope settings;
    Expect(ToBits(arith::F2xm1(FromBits(f))), reference::ReferenceF2xm1(f), "2^" + Hex(f) + " - 1");
  }
  ~Conformance() { std::printf("%s: %d of %d results not correctly rounded\n", kBackendName, off, checked); }
};

TEST(TranscendentalConformance, Fyl2xOfTheProgramsArguments) {
  std::mt19937_64 rng(8128);
  Conformance c;
  for (int i = 0; i < 3000; ++i) {
    // x = |A| and y = n, singles of every magnitude (the base a finite nonzero single).
    std::uint32_t a;
    do a = static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu;
    while (a == 0 || a >= 0x7F800000u);
    const ExtendedBits x = reference::WidenSingle(a);
    const PreparedLog2 prepared(FromBits(x));
    for (int k = 0; k < 6; ++k) {
      std::uint32_t n;
      do n = static_cast<std::uint32_t>(rng());
      while (((n >> 23) & 0xFF) == 0xFF);
      // Half of them the indices of a run: whole numbers up to 2^24 and small fractions.
      const ExtendedBits y = (k & 1) ? reference::WidenSingle(n)
                                     : ToBits(FromSingle(
                                           static_cast<float>(static_cast<std::int32_t>(rng() % 33554432) - 16777216) /
                                           static_cast<float>(1 << (rng() % 4))));
      c.Fyl2x(y, x, prepared);
    }
  }
}

TEST(TranscendentalConformance, Fyl2xOfEveryKind) {
  std::mt19937_64 rng(496);
  Conformance c;
  for (int i = 0; i < 4000; ++i) {
    const reference::Fyl2xArguments a = reference::RandomFyl2xArguments(rng);
    const PreparedLog2 prepared(FromBits(a.x));
    c.Fyl2x(a.y, a.x, prepared);
    // Results beyond the range raise overflow, as every operation's failures do.
    if ((reference::ReferenceFyl2x(a.y, a.x).sign_exponent & 0x7FFF) == 0x7FFF) {
      const RunSettingsScope settings;
      ClearFailureFlags();
      Extended r = arith::Fyl2x(FromBits(a.y), prepared);
      CompleteHere(r);
      EXPECT_NE(FailureFlags(), 0) << Hex(a.y) << " * log2 " << Hex(a.x);
    }
  }
}

TEST(TranscendentalConformance, F2xm1OfEveryKind) {
  std::mt19937_64 rng(33550336);
  Conformance c;
  for (int i = 0; i < 20000; ++i) c.F2xm1(reference::RandomF2xm1Argument(rng));
}

// The cases nearest a rounding midpoint (2^-36 to 2^-47 units in the last place from one): where
// an approximation without a rounding test goes wrong first.
TEST(TranscendentalConformance, HardestToRoundCases) {
  Conformance c;
  for (const auto& h : test::kHardFyl2x) {
    const ExtendedBits y{h.y_significand, h.y_sign_exponent}, x{h.x_significand, h.x_sign_exponent};
    c.Fyl2x(y, x, PreparedLog2(FromBits(x)));
  }
  for (const auto& h : test::kHardF2xm1) c.F2xm1(ExtendedBits{h.significand, h.sign_exponent});
}

// Exact results: powers of two for FYL2X, zeros, F2XM1 of 0.5 (sqrt 2 - 1, irrational) and of
// the smallest subnormal.
TEST(TranscendentalConformance, ExactCasesAndEnds) {
  Conformance c;
  const ExtendedBits one{0x8000000000000000u, kExtendedBias}, eight{0x8000000000000000u, kExtendedBias + 3};
  const ExtendedBits three{0xC000000000000000u, kExtendedBias + 1}, quarter{0x8000000000000000u, kExtendedBias - 2};
  for (const ExtendedBits y : {three, ExtendedBits{0xC000000000000000u, 0x8000 | (kExtendedBias + 1)},
                               ExtendedBits{0, 0}, ExtendedBits{0, 0x8000}}) {
    for (const ExtendedBits x : {one, eight, quarter}) c.Fyl2x(y, x, PreparedLog2(FromBits(x)));
  }
  for (const ExtendedBits f :
       {ExtendedBits{0, 0}, ExtendedBits{0, 0x8000}, ExtendedBits{0x8000000000000000u, kExtendedBias - 1},
        ExtendedBits{1, 0}, ExtendedBits{0x8000000000000000u, kExtendedBias - 10}}) {
    c.F2xm1(f);
  }
}

}  // namespace
}  // namespace torvek::arith
