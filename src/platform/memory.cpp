/*
 * Stands in for a screen, a keyboard and the standard streams entirely in memory. Screen cells lie
 * row after row in one vector addressed by 1-based coordinates, and reads outside it give blanks.
 * Keys queue in batches, where a batch boundary marks the point at which typed-ahead input runs
 * out. Stream input comes from a fixed string, and output collects in another.
 */
#include "platform/memory.hpp"

#include <algorithm>

namespace torvek::platform {

MemoryScreen::MemoryScreen(ScreenSize size)
    : size_(size), cells_(static_cast<std::size_t>(size.rows * size.cols), 32) {}

void MemoryScreen::put(int row, int col, std::uint8_t code) {
  if (row < 1 || row > size_.rows || col < 1 || col > size_.cols) return;
  // With 80 columns, row 2, column 3 lands at index 1 * 80 + 2 = 82.
  cells_[static_cast<std::size_t>((row - 1) * size_.cols + (col - 1))] = code == 0 ? 32 : code;
}

void MemoryScreen::clear() { std::fill(cells_.begin(), cells_.end(), 32); }

void MemoryScreen::scroll_up(int top, int bottom) {
  top = std::max(top, 1);
  bottom = std::min(bottom, size_.rows);
  if (top > bottom) return;
  const auto cols = static_cast<std::size_t>(size_.cols);
  auto row_begin = [&](int row) { return cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * cols); };
  // Copying forward is sound although the ranges overlap, since the destination starts before the
  // source. With top equal to bottom nothing is copied and the row is just blanked.
  std::copy(row_begin(top + 1), row_begin(bottom + 1), row_begin(top));
  std::fill(row_begin(bottom), row_begin(bottom + 1), 32);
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

void MemoryScreen::resize(ScreenSize size) {
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(size.rows * size.cols), 32);
  for (int r = 1; r <= std::min(size.rows, size_.rows); ++r)
    for (int c = 1; c <= std::min(size.cols, size_.cols); ++c)
      cells[static_cast<std::size_t>((r - 1) * size.cols + (c - 1))] = cell(r, c);
  // Assigned after the copy, because cell() still indexes the old vector by the old width.
  size_ = size;
  cells_ = std::move(cells);
}

std::uint8_t MemoryScreen::cell(int row, int col) const {
  if (row < 1 || row > size_.rows || col < 1 || col > size_.cols) return 32;
  return cells_[static_cast<std::size_t>((row - 1) * size_.cols + (col - 1))];
}

std::string MemoryScreen::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= size_.cols; ++c) text.push_back(static_cast<char>(cell(row, c)));
  return text;
}

std::string MemoryScreen::row_trimmed(int row) const {
  std::string text = row_text(row);
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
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
    // Running out of keys yields Break rather than blocking, unless ends_ asks for an end of
    // input.
    return PlainKey(KeyKind::Break);
  }
  Key key = batches_.front().front();
  batches_.front().pop_front();
  return key;
}

bool MemoryKeyboard::key_waiting() {
  // Only the rest of the batch being read counts as typed ahead; the next batch is typed later.
  if (batches_.empty()) return false;
  // A drained batch answers false once and is dropped. After batches {a} and {b}, reading a makes
  // the next call false and the one after it true.
  if (batches_.front().empty()) {
    batches_.pop_front();
    return false;
  }
  return true;
}

void MemoryKeyboard::discard_typeahead() {
  if (!batches_.empty()) {
    discarded_ += static_cast<int>(batches_.front().size());
    batches_.pop_front();
  }
}

void MemoryKeyboard::wait_for_key() {
  ++waited_;
  (void)next_key();
}

MemoryStreams::MemoryStreams(std::string input, bool input_is_console, bool output_is_console)
    : input_(std::move(input)), input_console_(input_is_console), output_console_(output_is_console) {}

void MemoryStreams::write(std::span<const std::uint8_t> bytes) {
  if (fail_with_ != 0) {
    if (write_error_ == 0) write_error_ = fail_with_;
    return;
  }
  output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int MemoryStreams::read_byte() {
  if (read_pos_ >= input_.size()) return -1;
  // Through unsigned char, byte 0xFF returns 255 and stays distinct from the -1 at the end.
  return static_cast<unsigned char>(input_[read_pos_++]);
}

}  // namespace torvek::platform
