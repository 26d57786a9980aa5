/*
 * Reads one byte per key; a negative result returns nullopt before the cast could turn -1 into
 * 255.
 */
#include "platform/stream_keys.hpp"

namespace torvek::platform {

std::optional<Key> StreamKeyboard::next_key() {
  const int byte = streams_.read_byte();
  if (byte < 0) return std::nullopt;
  return KeyFromByte(static_cast<std::uint8_t>(byte));
}

}  // namespace torvek::platform
