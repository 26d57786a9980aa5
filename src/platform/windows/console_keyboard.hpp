// The keyboard of a Windows console: keys from its input records (ReadConsoleInputW).
//
// Owns the reading and the waiting on the console input handle, and the queue of keys read and
// not yet taken. It does not own the handle and does not set the console's modes: the session
// turns processed input off first, so Ctrl+C arrives as a key record like any other.
//
// Contract:
// - next_key() blocks until a key comes. Each key event becomes the keys ConsoleKey makes of it,
//   as many times as its repeat count; records that are no key (releases, modifiers, mouse,
//   focus and menu events) are dropped.
// - The break event (the session's, signalled by its control handler for a Ctrl+Break, which the
//   console never puts among the records) is a Break key, after the keys already read.
// - The screen: a WINDOW_BUFFER_SIZE_EVENT record, and every kSizeLookMs of a wait (a window
//   whose buffer keeps its size sends no event), call the hook given at construction; when it
//   answers true (the screen took a new size), next_key() returns KeyKind::ScreenChanged.
// - When the console input fails (it went away), the input has ended: next_key() returns
//   std::nullopt from then on, and wait_for_key() returns at once.
// - key_waiting() reads what the console holds without waiting; true when a key (or a change
//   of the screen) is there to take, or the input has ended.
// - discard_typeahead() drops the records the console holds (FlushConsoleInputBuffer), a break
//   not yet taken, and every key read and not yet taken.
// - wait_for_key() takes one key as next_key() does; a change of the screen is no key.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>

#include "platform/interfaces.hpp"

namespace torvek::platform {

class ConsoleKeyboard final : public Keyboard {
 public:
  // How often a wait looks at the window's size: soon enough that a resize shows at once to a
  // person, rarely enough to cost nothing.
  static constexpr DWORD kSizeLookMs = 200;

  // `input`: the console input handle (not owned). `screen_changed`: the hook above (may be
  // empty). `break_event`: signalled for a break that came as a control event (may be null).
  ConsoleKeyboard(HANDLE input, std::function<bool()> screen_changed, HANDLE break_event);

  std::optional<Key> next_key() override;
  bool key_waiting() override;
  void discard_typeahead() override;
  void wait_for_key() override;

 private:
  // Waits at most `timeout_ms` for records or a break and reads what is there.
  void read_some(DWORD timeout_ms);
  void look_at_screen();

  HANDLE input_;
  std::function<bool()> screen_changed_hook_;
  HANDLE break_event_;
  std::deque<Key> keys_;         // read, not yet taken
  bool screen_changed_ = false;  // the hook said so; next_key() reports it
  bool ended_ = false;
};

}  // namespace torvek::platform
