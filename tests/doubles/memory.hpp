// In-memory implementations of the platform interfaces, for tests.
//
// MemoryScreen keeps a grid of codes (CellGrid, as the terminal's renderer does), the last line's
// text, the cursor (position, visibility, shape) and a bell count.
// MemoryKeyboard hands out scripted keys in batches: keys of one batch count as typed ahead
// (key_waiting() is true while the batch lasts), a new batch starts after the editor found nothing
// waiting. MemoryStreams holds the standard input as bytes and collects the output.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.hpp"
#include "platform/interfaces.hpp"

namespace torvek::doubles {

class MemoryScreen final : public platform::Screen {
 public:
  explicit MemoryScreen(platform::ScreenSize size = {});

  platform::ScreenSize size() override { return grid_.size(); }
  void put(int row, int col, std::uint8_t code) override { grid_.put(row, col, code); }
  void clear() override;
  void set_last_line(std::string_view codes) override { last_line_ = codes; }
  int shift_rows(int n) override { return grid_.shift(n); }
  void scroll_up(int top, int bottom) override { grid_.scroll_up(top, bottom); }
  void show_cursor(int row, int col, platform::CursorShape shape) override;
  void hide_cursor() override { cursor_visible_ = false; }
  void bell() override { ++bells_; }
  void flush() override {}
  void finish(int row, int col) override;

  // Test access.
  bool finished() const { return finished_; }
  void resize(platform::ScreenSize size) { grid_.resize(size); }  // keeps every cell (CellGrid)
  // What the screen shows: the cells, and the last line's text on the last row.
  std::uint8_t cell(int row, int col) const;
  // Row `row` as text, code 0 shown as a blank; trailing blanks kept (cols characters).
  std::string row_text(int row) const;
  // Row `row` without its trailing blanks.
  std::string row_trimmed(int row) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  platform::CursorShape cursor_shape() const { return cursor_shape_; }
  int bells() const { return bells_; }

 private:
  platform::CellGrid grid_;
  std::string last_line_;  // what the last line shows
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = false;
  platform::CursorShape cursor_shape_ = platform::CursorShape::Underline;
  int bells_ = 0;
  bool finished_ = false;
};

class MemoryKeyboard final : public platform::Keyboard {
 public:
  // Appends a batch of keys typed together (all waiting once the batch starts).
  void type(std::vector<platform::Key> keys);
  // Appends the keys for these bytes (KeyFromByte) as one batch.
  void type_bytes(std::string_view bytes);
  // After the last key, next_key() returns std::nullopt (like an ended redirected input) when
  // `ends` is true; otherwise a test that reads past the script fails loudly (Break is returned).
  void set_input_ends(bool ends) { ends_ = ends; }

  std::optional<platform::Key> next_key() override;
  bool key_waiting() override;
  void discard_typeahead() override;
  void wait_for_key() override;

  int keys_discarded() const { return discarded_; }
  int keys_waited_for() const { return waited_; }

 private:
  std::deque<std::deque<platform::Key>> batches_;
  bool ends_ = true;
  int discarded_ = 0;
  int waited_ = 0;
};

class MemoryStreams final : public platform::Streams {
 public:
  MemoryStreams(std::string input, bool input_is_console, bool output_is_console);

  void write(std::span<const std::uint8_t> bytes) override;
  void flush() override {}
  int read_byte() override;
  bool input_is_console() const override { return input_console_; }
  bool output_is_console() const override { return output_console_; }
  int write_error() const override { return write_error_; }

  const std::string& output() const { return output_; }
  void fail_writes(int error) { fail_with_ = error; }

 private:
  std::string input_;
  std::size_t read_pos_ = 0;
  bool input_console_;
  bool output_console_;
  std::string output_;
  int fail_with_ = 0;
  int write_error_ = 0;
};

class MemoryProcess final : public platform::Process {
 public:
  explicit MemoryProcess(std::vector<std::string> environment = {}) : env_(std::move(environment)) {}

  std::optional<std::string> variable(std::string_view name) override {
    const std::optional<std::string_view> value = platform::EntryValue(env_, name);
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  void break_handling_off() override { break_off_ = true; }
  void restore() override {
    break_off_ = false;
    ++restores_;
  }

  bool break_handling_is_off() const { return break_off_; }
  int restores() const { return restores_; }

 private:
  std::vector<std::string> env_;
  bool break_off_ = false;
  int restores_ = 0;
};

}  // namespace torvek::doubles
