#include "platform/decoding_keyboard.hpp"

#include <utility>

namespace torvek::platform {

bool DecodingKeyboard::fill(bool block) {
  for (;;) {
    if (ahead_) return true;
    ahead_ = decoder_.next();
    if (ahead_) return true;
    const KeyDecoder::Pending pending = decoder_.pending();
    if (ended_) {
      // Nothing more will come: what is held is all there is.
      if (pending == KeyDecoder::Pending::None) return false;
      decoder_.timeout();
      continue;
    }
    // Without `block` only what is there now: a key whose bytes are not all there is not
    // waited for (the caller shows what it has first; next_key() waits for it).
    int wait = 0;
    switch (pending) {
      case KeyDecoder::Pending::None: wait = block ? -1 : 0; break;
      case KeyDecoder::Pending::Escape: wait = block ? kEscapeWaitMs : 0; break;
      case KeyDecoder::Pending::Sequence: wait = block ? kSequenceWaitMs : 0; break;
    }
    switch (read_some(wait)) {
      case Arrival::Data: break;
      case Arrival::Timeout:
        if (!block) return false;
        decoder_.timeout();
        break;
      case Arrival::Ended: ended_ = true; break;
      case Arrival::ScreenChanged:
        screen_changed_ = true;
        // Reported between keys; a key half read is waited for first (it is all but there).
        if (pending == KeyDecoder::Pending::None) return false;
        break;
    }
  }
}

std::optional<Key> DecodingKeyboard::next_key() {
  if (!ahead_ && std::exchange(screen_changed_, false)) return PlainKey(KeyKind::ScreenChanged);
  if (fill(true)) return std::exchange(ahead_, std::nullopt);
  if (std::exchange(screen_changed_, false)) return PlainKey(KeyKind::ScreenChanged);
  return std::nullopt;
}

bool DecodingKeyboard::key_waiting() {
  const bool got = fill(false);
  return got || screen_changed_ || ended_;
}

void DecodingKeyboard::wait_for_key() {
  std::optional<Key> key;
  do {
    key = next_key();
  } while (key && key->kind == KeyKind::ScreenChanged);
}

}  // namespace torvek::platform
