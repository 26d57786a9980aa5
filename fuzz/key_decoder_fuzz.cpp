// The key decoder on arbitrary terminal input: it never fails, and the keys it decodes do not
// depend on how the bytes were split into feeds.
//
// Input: one byte choosing the split (a seed for the piece lengths), then the terminal bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/key_decoder.hpp"

namespace {

using torvek::platform::Key;
using torvek::platform::KeyDecoder;

void Drain(KeyDecoder& d, std::vector<Key>& out) {
  while (const auto k = d.next()) out.push_back(*k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t state = data[0] * 2654435761u + 1;  // pieces of 1..8 bytes from a small LCG
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  KeyDecoder whole;
  std::vector<Key> expected;
  whole.feed(bytes);
  Drain(whole, expected);
  whole.timeout();
  Drain(whole, expected);

  KeyDecoder split;
  std::vector<Key> got;
  for (std::size_t pos = 0; pos < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t piece = 1 + (state >> 16) % 8;
    const std::size_t n = piece < bytes.size() - pos ? piece : bytes.size() - pos;
    split.feed(bytes.subspan(pos, n));
    pos += n;
    Drain(split, got);
  }
  split.timeout();
  Drain(split, got);

  if (got != expected) std::abort();
  if (split.pending() != KeyDecoder::Pending::None) std::abort();
  return 0;
}
