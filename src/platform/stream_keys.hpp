// The keys and the screen of a run whose console is not involved on one side: portable pieces
// every platform's system uses.
//
// StreamKeyboard: the bytes of a Streams' standard input as keys (KeyFromByte); always "waiting",
//   so the line editor places its characters only in groups of 16 or at a key that is none.
// NullScreen: a Screen that shows nothing (25 x 80), for StreamMode without a console.
#pragma once

#include "platform/interfaces.hpp"

namespace torvek::platform {

class NullScreen final : public Screen {
 public:
  ScreenSize size() override { return ScreenSize{25, 80}; }
  void put(int, int, std::uint8_t) override {}
  void clear() override {}
  void scroll_up(int, int) override {}
  void show_cursor(int, int, CursorShape) override {}
  void hide_cursor() override {}
  void bell() override {}
  void flush() override {}
  void finish(int, int) override {}
};

class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(Streams& streams) : streams_(streams) {}

  std::optional<Key> next_key() override;
  // Redirected input always counts as typed ahead.
  bool key_waiting() override { return true; }
  // Nobody types ahead into a file, and no key can answer a prompt from one.
  void discard_typeahead() override {}
  void wait_for_key() override {}

 private:
  Streams& streams_;
};

}  // namespace torvek::platform
