/*
 * Turns console input records, break signals and checks of the window's size into one stream of
 * keys. next_key() serves queued keys first, then a noted screen change, then the end, and calls
 * read_some() when it finds none of these, so keys read before a failure are still handed out.
 * key_waiting() fills the same queue with zero timeouts.
 */
#include "platform/windows/console_keyboard.hpp"

#include <array>
#include <utility>

#include "platform/windows/console_keys.hpp"

namespace torvek::platform {

ConsoleKeyboard::ConsoleKeyboard(HANDLE input, std::function<bool()> screen_changed, HANDLE break_event)
    : input_(input), screen_changed_hook_(std::move(screen_changed)), break_event_(break_event) {}

// The flag is only raised here and next_key() lowers it, so several changes before it is taken
// give one ScreenChanged.
void ConsoleKeyboard::look_at_screen() {
  if (screen_changed_hook_ && screen_changed_hook_()) screen_changed_ = true;
}

void ConsoleKeyboard::read_some(DWORD timeout_ms) {
  const HANDLE waits[2] = {input_, break_event_};
  const DWORD count = break_event_ != nullptr ? 2 : 1;
  // With both handles signalled the wait answers with the lower index, so records are read ahead
  // of the break.
  const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, timeout_ms);
  if (woke == WAIT_TIMEOUT) {
    look_at_screen();
    return;
  }
  if (woke == WAIT_OBJECT_0 + 1) {  // the break event resets itself as the wait takes it
    keys_.push_back(PlainKey(KeyKind::Break));
    return;
  }
  if (woke != WAIT_OBJECT_0) {
    ended_ = true;
    return;
  }
  std::array<INPUT_RECORD, 64> records;
  DWORD got = 0;
  if (!ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &got)) {
    ended_ = true;
    return;
  }
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      look_at_screen();
    } else if (record.EventType == KEY_EVENT) {
      const std::optional<Key> key = ConsoleKey(record.Event.KeyEvent);
      if (!key) continue;
      // A repeat count of 0 still gives one key.
      const int repeat = record.Event.KeyEvent.wRepeatCount > 0 ? record.Event.KeyEvent.wRepeatCount : 1;
      for (int k = 0; k < repeat; ++k) keys_.push_back(*key);
    }
  }
}

std::optional<Key> ConsoleKeyboard::next_key() {
  for (;;) {
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (std::exchange(screen_changed_, false)) return PlainKey(KeyKind::ScreenChanged);
    if (ended_) return std::nullopt;
    read_some(kSizeLookMs);
  }
}

bool ConsoleKeyboard::key_waiting() {
  while (keys_.empty() && !screen_changed_ && !ended_) {
    DWORD events = 0;
    const bool records = GetNumberOfConsoleInputEvents(input_, &events) && events > 0;
    const bool broken = break_event_ != nullptr && WaitForSingleObject(break_event_, 0) == WAIT_OBJECT_0;
    if (broken) keys_.push_back(PlainKey(KeyKind::Break));
    if (!records) break;
    // Reached only while the console holds records; the loop goes round again because those just
    // read may all be releases or other events that give no key.
    read_some(0);
  }
  return !keys_.empty() || screen_changed_ || ended_;
}

void ConsoleKeyboard::discard_typeahead() {
  FlushConsoleInputBuffer(input_);
  if (break_event_ != nullptr) WaitForSingleObject(break_event_, 0);  // takes a break not yet read
  // A noted screen change is kept, so a resize is still reported after the discard.
  keys_.clear();
}

void ConsoleKeyboard::wait_for_key() {
  for (;;) {
    const std::optional<Key> key = next_key();
    if (!key || key->kind != KeyKind::ScreenChanged) return;
  }
}

}  // namespace torvek::platform
