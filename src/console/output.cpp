#include "console/output.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "number/format_single.hpp"

namespace torvek::console {

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kBellCode = 7;

// A PC text screen is 80 columns wide, or 40 in its wide-character mode; a wider terminal still
// writes lines of 80, a narrower one than 40 can only use what it has.
int LineWidthFor(int cols) {
  if (cols >= 80) return 80;
  if (cols >= 40) return 40;
  return cols;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ScreenModel

ScreenModel::ScreenModel(platform::Screen& screen) : screen_(screen) {
  const platform::ScreenSize size = screen_.size();
  rows_ = size.rows;
  cols_ = size.cols;
  RefreshSize();
}

int ScreenModel::RefreshSize() { return RefreshSize(pos_.row); }

int ScreenModel::RefreshSize(int keep) {
  const platform::ScreenSize size = screen_.size();
  // A screen that reports no usable size (no terminal at all) is taken as the standard 80 x 25,
  // so LineWidth, which the fit check uses in both modes, stays 80.
  const int cols = size.cols >= 1 ? size.cols : 80;
  int rows = size.rows >= 1 ? size.rows : 25;
  // A screen of one line has no TextArea; its only line is used for text and the key line falls
  // outside it (and is ignored by the screen).
  const int text_bottom = rows >= 2 ? rows - 1 : 1;
  if (rows < 2) rows = 2;
  const bool changed = rows != rows_ || cols != cols_;
  const int grown = rows - rows_;
  cols_ = cols;
  rows_ = rows;
  line_width_ = LineWidthFor(cols_);
  text_bottom_ = text_bottom;

  int moved = 0;
  if (changed) {
    // The line being written stays on the screen: rows go above the top for it; a screen that
    // grew takes rows back from above, as many as it grew and as the line leaves room for.
    if (keep > text_bottom_) {
      moved = screen_.shift_rows(keep - text_bottom_);
    } else if (grown > 0) {
      moved = screen_.shift_rows(-std::min(grown, text_bottom_ - keep));
    }
    pos_.row -= moved;
  }

  pos_.row = std::clamp(pos_.row, 1, text_bottom_);
  if (pos_.col > line_width_) {
    pos_.col = line_width_;
    pos_.full = true;
  }
  pos_.col = std::max(pos_.col, 1);
  if (pos_.full) pos_.col = line_width_;
  // The last line is another one now, of another width: the key line is drawn there again.
  if (changed && key_line_shown_) DrawKeyLine(true);
  return moved;
}

int ScreenModel::ShiftRows(int n) {
  const int moved = screen_.shift_rows(n);
  pos_.row -= moved;
  return moved;
}

void ScreenModel::Clear() {
  screen_.clear();  // the last line too: the function-key line is hidden
  pos_ = ScreenPosition{};
  key_line_shown_ = false;
}

void ScreenModel::Put(std::uint8_t code) {
  if (pos_.full) NewLine();
  screen_.put(pos_.row, pos_.col, code);
  if (pos_.col >= line_width_) {
    pos_.col = line_width_;
    pos_.full = true;
  } else {
    ++pos_.col;
  }
}

void ScreenModel::NewLine() {
  pos_.full = false;
  pos_.col = 1;
  if (pos_.row >= text_bottom_) {
    ScrollTextArea();
    pos_.row = text_bottom_;
  } else {
    ++pos_.row;
  }
}

void ScreenModel::ScrollTextArea() {
  // The sizes in use change only at RefreshSize, but the screen may have shrunk since: the
  // scroll never reaches the screen's present last line, whatever the TextArea was. A screen
  // of one row has no last line of its own: its row is the TextArea, and it scrolls.
  const int rows_now = screen_.size().rows;
  screen_.scroll_up(1, rows_now >= 2 ? std::min(text_bottom_, rows_now - 1) : std::min(text_bottom_, rows_now));
}

void ScreenModel::PutAt(int row, int col, std::uint8_t code) { screen_.put(row, col, code); }

void ScreenModel::ShowPlainBytes(std::string_view bytes) {
  for (char c : bytes) {
    const auto code = static_cast<std::uint8_t>(c);
    switch (code) {
      case kCarriageReturn:
        pos_.col = 1;
        pos_.full = false;
        break;
      case kLineFeed:
        // Down one line in the same column; a pending wrap is used up by the move.
        pos_.full = false;
        if (pos_.row >= text_bottom_) {
          ScrollTextArea();
          pos_.row = text_bottom_;
        } else {
          ++pos_.row;
        }
        break;
      case kBellCode: Bell(); break;
      default: Put(code); break;
    }
  }
}

void ScreenModel::DrawKeyLine(bool shown) {
  key_line_shown_ = shown;
  // One buffer for the whole line: blanks, then cell j (from 1) of 8 columns holding the key
  // number j. The texts of the keys are all empty, so nothing follows the numbers.
  std::string image;
  if (shown) {
    const int cells = line_width_ / 8;
    image.assign(static_cast<std::size_t>(cells) * 8, ' ');
    for (int j = 1; j <= cells; ++j) {
      const std::string number = std::to_string(j);
      image.replace(static_cast<std::size_t>((j - 1) * 8), number.size(), number);
    }
  }
  screen_.set_last_line(image);
}

void ScreenModel::ShowCursor(int row, int col, platform::CursorShape shape) {
  screen_.show_cursor(row, col, shape);
  cursor_shown_ = true;
}

void ScreenModel::HideCursor() {
  if (!cursor_shown_) return;
  screen_.hide_cursor();
  cursor_shown_ = false;
}

void ScreenModel::Bell() { screen_.bell(); }

void ScreenModel::Flush() { screen_.flush(); }

void ScreenModel::Finish() {
  RefreshSize();
  // The function-key line belongs to the run: the shell's prompt must not come up beside it.
  if (key_line_shown_) screen_.set_last_line({});
  screen_.finish(pos_.row, pos_.col);
  cursor_shown_ = true;
}

// ---------------------------------------------------------------------------------------------
// Output

Output::Output(OutputMode mode, platform::Streams& streams, ScreenModel& screen)
    : mode_(mode), streams_(streams), screen_(screen) {}

int Output::ConsoleColumn() const {
  if (mode_ == OutputMode::StreamMode) return stream_column_;
  const ScreenPosition pos = screen_.position();
  return pos.full ? screen_.line_width() : pos.col - 1;
}

void Output::PrintString(std::string_view text, bool endLine) {
  if (mode_ == OutputMode::ScreenMode) screen_.RefreshSize();  // the fit check uses the present width
  // Fit check: a line that is not empty is ended first when the item does not fit on the rest of
  // it. An item that starts a line is written whole however long it is.
  const int column = ConsoleColumn();
  if (column > 0 && static_cast<long>(text.size()) > static_cast<long>(LineWidth() - column)) EndLine();
  WriteText(text);
  if (endLine) EndLine();
}

void Output::PrintSingle(float value, bool endLine) {
  // The number item: the number text and one blank, 3 to 14 characters.
  const number::NumberText digits = number::FormatSingle(value);
  char item[sizeof digits.chars + 1];
  std::copy_n(digits.chars, digits.length, item);
  item[digits.length] = ' ';
  PrintString(std::string_view(item, digits.length + 1u), endLine);
}

void Output::WriteText(std::string_view text) {
  if (mode_ == OutputMode::StreamMode) {
    // No wrapping: the counter may exceed LineWidth. A lost write still counts (the run goes on).
    streams_.write(Bytes(text));
    stream_column_ += static_cast<int>(text.size());
    return;
  }
  // A resize takes effect at the next output operation (or answer), never inside one.
  screen_.RefreshSize();
  screen_.HideCursor();
  for (char c : text) screen_.Put(static_cast<std::uint8_t>(c));
}

void Output::EndLine() {
  if (mode_ == OutputMode::StreamMode) {
    static constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
    streams_.write(kLineEnd);
    stream_column_ = 0;
    return;
  }
  screen_.RefreshSize();
  screen_.NewLine();
}

void Output::ClearScreen() {
  screen_.HideCursor();
  screen_.Clear();
}

void Output::Bell() {
  if (mode_ == OutputMode::StreamMode) {
    static constexpr std::uint8_t kBellByte[] = {kBellCode};
    streams_.write(kBellByte);
    return;
  }
  screen_.Bell();
}

void Output::WriteRaw(std::string_view bytes) { streams_.write(Bytes(bytes)); }

void Output::Flush() {
  screen_.Flush();
  streams_.flush();
}

}  // namespace torvek::console
