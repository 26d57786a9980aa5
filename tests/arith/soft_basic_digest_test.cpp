// The software backend's basic operations on every target: each operation of soft_basic_cases.hpp
// on a fixed stream of operands, its results and flags folded into one digest, against the digest
// of the x87's results recorded here. Where there is an x87 the recording is checked too: the
// x87's own results over the same stream give the same digest. So a target without an x87
// (aarch64, wasm32) still shows that its software results are the x87's, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "soft_basic_cases.hpp"
#include "support/digest.hpp"

namespace torvek::arith {
namespace {

namespace cases = soft_basic_cases;

constexpr int kDraws = 20'000;  // per operation: quick under an emulator too

// The digest of the x87's results over each operation's stream.
const std::map<std::string, std::uint64_t>& Recorded() {
  static const std::map<std::string, std::uint64_t> digests = {
      {"Add", 0x2cb1668591b3b4cu},
      {"Subtract", 0x80ab5281f98ea305u},
      {"AddOne", 0x5de87c35747d1114u},
      {"Multiply", 0x9493e9b55c85c8fau},
      {"MultiplyThenAdd", 0xca0aa191f5fb4099u},
      {"Divide", 0xd8d611a99ab1a0a1u},
      {"Reciprocal", 0x16364b6da64230dcu},
      {"RoundToInteger", 0xaf82213339dc9f59u},
      {"Scale", 0xbb2802244c0ea0f7u},
      {"StoreSingle", 0xc2c186fd673bae0au},
      {"AddAndStoreSingle", 0x592964d6332a2d50u},
      {"StoreDouble", 0xd67b88d577db155cu},
      {"DoubleToSingle", 0x257c066c5eef844du},
      {"SingleFromInt32", 0x733550eb5b835b9cu},
      {"StepSingle", 0xdd89870cf5168585u},
      {"FromSingle", 0x19b67645746d8408u},
      {"FromDouble", 0xef133873c037105u},
      {"FromUint64", 0xa1781ae4e046f685u},
      {"Abs", 0xa67f9929c41a5a75u},
      {"Negate", 0x9162b2a4c4735805u},
      {"Compare", 0xa1732fa3b7653108u},
      {"Classify", 0xa1434c9c133d2cdfu},
      {"SingleCompare", 0xb158069c454ae2b9u},
      {"ScaleDecimal", 0x6c2e985c248ca928u},
      {"DecimalToSingle", 0xb605b56678f22b85u},
  };
  return digests;
}

// A result's bits and flags into the digest.
void Add(test::Digest& d, const cases::Outcome& r) {
  d.Add(r.value);
  d.Add(r.word, 8);
  d.Add(r.flags, 1);
}

// Each operation's fixed stream of operands.
cases::Rng StreamOf(const cases::OperationCase& c) { return cases::Rng(cases::Seed(c.name) ^ 0xD16E57u); }

template <typename Compute>
std::uint64_t DigestOf(const cases::OperationCase& c, Compute compute) {
  cases::Rng rng = StreamOf(c);
  test::Digest d;
  for (int k = 0; k < kDraws; ++k) Add(d, compute(c.draw(rng)));
  return d.h;
}

class Digests : public ::testing::TestWithParam<cases::OperationCase> {};

TEST_P(Digests, SoftResultsAreTheRecordedX87Results) {
  const cases::OperationCase& c = GetParam();
  const std::uint64_t soft = DigestOf(c, c.soft);
  const auto recorded = Recorded().find(c.name);
  ASSERT_NE(recorded, Recorded().end()) << "{\"" << c.name << "\", 0x" << std::hex << soft << "u},";
  EXPECT_EQ(soft, recorded->second) << c.name;
#if TORVEK_SOFT_BASIC_X87
  // The x87 of the run over the same stream: the recording's check. Under an emulator only where
  // its model of the x87 gives the processor's results for every draw (cases::X87ModelDiffers).
  cases::Rng rng = StreamOf(c);
  bool model_differs = false;
  for (int k = 0; k < kDraws && !model_differs; ++k) model_differs = cases::X87ModelDiffers(c, c.draw(rng));
  if (model_differs) return;  // the software side, above, is what the test holds there
  x87_reference::UseRunSettings();
  EXPECT_EQ(DigestOf(c, c.x87), recorded->second) << "x87 " << c.name;
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, Digests, ::testing::ValuesIn(cases::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvek::arith
