// Differential fuzz target for the number scanner.
//
// The input is one answer line. ScanNumber is run on it from the start and from just after every
// comma (where the input statement starts its next item), and each result is compared with a
// second, independent reading of the same rules (number_text_model.hpp).
// Any difference in value bits, error or end position aborts.
#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "number/number_scan.hpp"
#include "number_text_model.hpp"

namespace {

using torvek::fuzz_model::Expected;
using torvek::fuzz_model::Model;
using torvek::number::NumberScan;
using torvek::number::ScanError;

const char* Name(ScanError e) {
  return e == ScanError::None ? "None" : e == ScanError::Overflow ? "Overflow" : "TypeMismatch";
}

void Check(std::string_view line, std::size_t pos) {
  const NumberScan got = torvek::number::ScanNumber(line, pos);
  const Expected want = Model(line, pos);
  std::uint32_t bits;
  std::memcpy(&bits, &got.value, 4);
  const bool same = got.error == want.error && got.end == want.end &&
                    (want.error != ScanError::None || bits == want.bits);
  if (!same) {
    std::fprintf(stderr, "line \"%.*s\" from %zu: got %s end %zu bits %08x, model %s end %zu bits %08x\n",
                 static_cast<int>(line.size()), line.data(), pos, Name(got.error), got.end, bits, Name(want.error),
                 want.end, want.bits);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;  // an answer line holds 255 characters; longer adds nothing new
  const std::string line(reinterpret_cast<const char*>(data), size);
  Check(line, 0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ',') Check(line, i + 1);
  }
  return 0;
}
