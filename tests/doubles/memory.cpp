/*
 * Records what is drawn, replays scripted keys and captures output so a test can inspect them
 * afterwards. Screen reads combine two stores, the grid and a separate last-line string. Keyboard
 * calls share one queue of batches, and an emptied batch stays at its front to mark the pause
 * between batches until a later call removes it.
 */
#include "doubles/memory.hpp"

#include <algorithm>

namespace torvek::doubles {

using namespace platform;

MemoryScreen::MemoryScreen(ScreenSize size) : grid_(size) {}

void MemoryScreen::clear() {
  grid_.clear();
  last_line_.clear();
}

void MemoryScreen::show_cursor(int row, int col, CursorShape shape) {
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_shape_ = shape;
  cursor_visible_ = true;
}

void MemoryScreen::finish(int row, int col) {
  show_cursor(row, col, CursorShape::Underline);
  finished_ = true;
}

std::uint8_t MemoryScreen::cell(int row, int col) const {
  const ScreenSize size = grid_.size();
  // Rows and columns count from 1; anything outside reads as a blank (32).
  if (row < 1 || row > size.rows || col < 1 || col > size.cols) return 32;
  // The last row comes from last_line_ alone, so codes put into the grid there don't show.
  if (row == size.rows) {
    const auto i = static_cast<std::size_t>(col - 1);
    return i < last_line_.size() ? static_cast<std::uint8_t>(last_line_[i]) : 32;
  }
  return grid_.at(row, col);
}

std::string MemoryScreen::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= grid_.size().cols; ++c) text.push_back(static_cast<char>(cell(row, c)));
  return text;
}

std::string MemoryScreen::row_trimmed(int row) const {
  std::string text = row_text(row);
  // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void MemoryKeyboard::type(std::vector<Key> keys) {
  if (!keys.empty()) batches_.emplace_back(keys.begin(), keys.end());
}

void MemoryKeyboard::type_bytes(std::string_view bytes) {
  std::vector<Key> keys;
  for (char b : bytes) keys.push_back(KeyFromByte(static_cast<std::uint8_t>(b)));
  type(std::move(keys));
}

std::optional<Key> MemoryKeyboard::next_key() {
  while (!batches_.empty() && batches_.front().empty()) batches_.pop_front();
  if (batches_.empty()) {
    if (ends_) return std::nullopt;
    return PlainKey(KeyKind::Break);
  }
  Key key = batches_.front().front();
  // The batch stays queued even when this empties it, so that key_waiting() can report the pause.
  batches_.front().pop_front();
  return key;
}

bool MemoryKeyboard::key_waiting() {
  // Only the rest of the batch being read counts as typed ahead; the next batch is typed later.
  if (batches_.empty()) return false;
  if (batches_.front().empty()) {
    // Asking changes state: with "a" read and "b" in the next batch, the first call returns false
    // and the second true.
    batches_.pop_front();
    return false;
  }
  return true;
}

void MemoryKeyboard::discard_typeahead() {
  if (!batches_.empty()) {
    // Later batches survive: after reading "a" from "abc", this counts 2.
    discarded_ += static_cast<int>(batches_.front().size());
    batches_.pop_front();
  }
}

void MemoryKeyboard::wait_for_key() {
  ++waited_;
  std::optional<Key> key;
  do {
    key = next_key();
  } while (key && key->kind == KeyKind::ScreenChanged);  // no key press
}

MemoryStreams::MemoryStreams(std::string input, bool input_is_console, bool output_is_console)
    : input_(std::move(input)), input_console_(input_is_console), output_console_(output_is_console) {}

void MemoryStreams::write(std::span<const std::uint8_t> bytes) {
  if (fail_with_ != 0) {
    // The first error sticks, even if fail_writes() later changes the code or clears it; bytes of
    // a failing write are dropped.
    if (write_error_ == 0) write_error_ = fail_with_;
    return;
  }
  output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int MemoryStreams::read_byte() {
  if (read_pos_ >= input_.size()) return -1;
  // Going through unsigned char keeps byte 0xFF as 255, distinct from the -1 for end of input.
  return static_cast<unsigned char>(input_[read_pos_++]);
}

}  // namespace torvek::doubles
