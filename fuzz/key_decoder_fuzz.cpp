// The key decoder on arbitrary terminal input with the keyboard's waits running out in the
// middle of it. It never fails, and:
//   - the keys do not depend on how the bytes were split into feeds;
//   - a wait that ran out cuts the stream: the keys are those of each stretch between the cuts
//     decoded on its own, one after the other (nothing held survives a timeout, and bytes after it
//     decode as what they are);
//   - a timeout makes a key only of a lone ESC (the Escape key), ESC ESC, or ESC with an
//     introducer alone (ESC [, ESC O, ESC ], ESC P, ESC X, ESC ^, ESC _, also after a second ESC:
//     Alt keys) at the end of what came, and when the bytes before that make whole keys on their
//     own, exactly that key after theirs; any other unfinished unit is dropped;
//   - nothing is held once the last wait ran out.
//
// Input: one byte choosing the split (a seed for the piece lengths), then the terminal bytes, in
// which 0xF7 is "the wait ran out here" and 0xF7 0xF7 the byte 0xF7 itself. The keyboard's own
// use is copied: after the bytes that came, the keys are taken; a wait is bounded only while
// pending() says a key is unfinished, and only then does it run out (timeout()).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/key_decoder.hpp"

namespace {

using torvek::platform::Key;
using torvek::platform::KeyDecoder;
using torvek::platform::KeyKind;
using torvek::platform::PlainKey;

constexpr std::uint8_t kTimeMark = 0xF7;
constexpr std::uint8_t kEsc = 0x1B;

// The unfinished units a timeout makes a key of, when they follow whole keys, the longer first: a
// lone ESC is the Escape key; ESC ESC Alt+Escape, ignored; ESC with an introducer Alt with it:
// Alt+Shift+O, Alt+Shift+P and Alt+Shift+X ring, Alt+[, Alt+], Alt+^ and Alt+_ are ignored, and
// so is any of them after a second ESC.
struct Tail {
  std::vector<std::uint8_t> bytes;
  Key key;
};
const Tail kTails[] = {
    {{kEsc, kEsc, 'O'}, PlainKey(KeyKind::Ignored)},
    {{kEsc, kEsc, '['}, PlainKey(KeyKind::Ignored)},
    {{kEsc, kEsc}, PlainKey(KeyKind::Ignored)},
    {{kEsc, 'O'}, PlainKey(KeyKind::Bell)},
    {{kEsc, 'P'}, PlainKey(KeyKind::Bell)},
    {{kEsc, 'X'}, PlainKey(KeyKind::Bell)},
    {{kEsc, '['}, PlainKey(KeyKind::Ignored)},
    {{kEsc, ']'}, PlainKey(KeyKind::Ignored)},
    {{kEsc, '^'}, PlainKey(KeyKind::Ignored)},
    {{kEsc, '_'}, PlainKey(KeyKind::Ignored)},
    {{kEsc}, PlainKey(KeyKind::Erase)},
};

void Drain(KeyDecoder& d, std::vector<Key>& out) {
  while (const auto k = d.next()) out.push_back(*k);
}

// The wait after the bytes ran out: what the keyboard does then.
void WaitRunsOut(KeyDecoder& d, std::vector<Key>& out) {
  Drain(d, out);
  if (d.pending() == KeyDecoder::Pending::None) return;  // the keyboard would wait without bound
  d.timeout();
  Drain(d, out);
}

// One stretch between cuts decoded on its own, fed whole: the keys before its end ran out, and
// those the timeout made.
struct Stretch {
  std::vector<Key> keys;
  std::vector<Key> timed_out;
};

Stretch DecodeAlone(std::span<const std::uint8_t> bytes) {
  KeyDecoder d;
  Stretch s;
  d.feed(bytes);
  Drain(d, s.keys);
  if (d.pending() != KeyDecoder::Pending::None) {
    d.timeout();
    Drain(d, s.timed_out);
  }
  if (d.pending() != KeyDecoder::Pending::None) std::abort();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t state = data[0] * 2654435761u + 1;  // pieces of 1..8 bytes from a small LCG

  // The stretches between the marks; the last one ends with the input (its wait runs out too).
  std::vector<std::vector<std::uint8_t>> stretches(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == kTimeMark) {
      if (i + 1 < size && data[i + 1] == kTimeMark) {
        stretches.back().push_back(kTimeMark);
        ++i;
      } else {
        stretches.emplace_back();
      }
      continue;
    }
    stretches.back().push_back(data[i]);
  }

  // The expectation, stretch by stretch.
  std::vector<Key> expected;
  for (const std::vector<std::uint8_t>& bytes : stretches) {
    const Stretch s = DecodeAlone(bytes);
    // The unfinished unit a timeout resolves is the stretch's tail after its last whole key. When
    // the bytes before a tail make whole keys on their own, the tail is that unit; when they end
    // unfinished themselves, the tail's ESC may or may not have broken them off, and only the
    // kinds are checked.
    bool tail_at_end = false;
    bool checked = false;
    for (const Tail& t : kTails) {
      if (bytes.size() < t.bytes.size() ||
          !std::equal(t.bytes.begin(), t.bytes.end(), bytes.end() - static_cast<std::ptrdiff_t>(t.bytes.size())))
        continue;
      tail_at_end = true;
      KeyDecoder d;
      d.feed(std::span<const std::uint8_t>(bytes.data(), bytes.size() - t.bytes.size()));
      std::vector<Key> before_tail;
      Drain(d, before_tail);
      if (d.pending() != KeyDecoder::Pending::None) continue;
      if (s.keys != before_tail) std::abort();
      if (s.timed_out != std::vector<Key>{t.key}) std::abort();
      checked = true;
      break;
    }
    if (!tail_at_end && !s.timed_out.empty()) std::abort();  // any other unfinished unit is dropped
    if (!checked) {
      if (s.timed_out.size() > 1) std::abort();
      for (const Key& k : s.timed_out)
        if (k != PlainKey(KeyKind::Erase) && k != PlainKey(KeyKind::Bell) && k != PlainKey(KeyKind::Ignored))
          std::abort();
    }
    expected.insert(expected.end(), s.keys.begin(), s.keys.end());
    expected.insert(expected.end(), s.timed_out.begin(), s.timed_out.end());
  }

  // One decoder over the whole stream, fed in pieces, the waits running out at the marks.
  KeyDecoder split;
  std::vector<Key> got;
  for (const std::vector<std::uint8_t>& bytes : stretches) {
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t pos = 0; pos < all.size();) {
      state = state * 1103515245u + 12345u;
      const std::size_t piece = 1 + (state >> 16) % 8;
      const std::size_t n = piece < all.size() - pos ? piece : all.size() - pos;
      split.feed(all.subspan(pos, n));
      pos += n;
      Drain(split, got);
    }
    WaitRunsOut(split, got);
  }

  if (got != expected) std::abort();
  if (split.pending() != KeyDecoder::Pending::None) std::abort();
  return 0;
}
