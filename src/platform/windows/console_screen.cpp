/*
 * Draws a grid of code page 437 cells into a console window and keeps the drawing calls apart from
 * the console until a flush. The drawing calls change the grid, the last line's text, the wanted
 * cursor or the bell count, and mark the rows they touch. flush() then writes the marked rows,
 * places the cursor and sounds the bells, in that order. size() goes through refresh(), so asking
 * for the size is also what takes up a resized window. The place of the last line is shared
 * through atomics with BlankShownLastLine, which works without the object.
 */
#include "platform/windows/console_screen.hpp"

#include <algorithm>
#include <atomic>

#include "platform/cp437.hpp"

namespace torvek::platform {

namespace {

constexpr WORD kGreyOnBlack = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  // 0x07
constexpr std::uint8_t kBlank = 32;

// What BlankShownLastLine reads: the console and the buffer row of a shown function-key line.
std::atomic<HANDLE> g_last_line_console{nullptr};
std::atomic<int> g_last_line_row{-1};  // -1: none shown
std::atomic<int> g_last_line_left{0};
std::atomic<int> g_last_line_width{0};

wchar_t GlyphOf(std::uint8_t code) {
  if (code == 0 || code == kBlank) return L' ';
  return static_cast<wchar_t>(Cp437ToUnicode(code));  // every glyph of the code page is in the BMP
}

// The window's size and place, and the buffer's size.
bool ReadInfo(HANDLE output, ScreenSize* size, COORD* origin, COORD* buffer) {
  // The window rectangle is inclusive, hence the + 1 in both sizes: Top 10 and Bottom 34 are 25
  // rows. On failure the three results stay untouched.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  *size = ScreenSize{info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
  *origin = COORD{info.srWindow.Left, info.srWindow.Top};
  *buffer = info.dwSize;
  return true;
}

}  // namespace

ConsoleScreen::ConsoleScreen(HANDLE output) : output_(output) {
  ScreenSize size;
  if (!ReadInfo(output_, &size, &origin_, &buffer_)) size = ScreenSize{};
  grid_.resize(size);
  // One element more than there are rows, so that a 1-based row is its own index.
  dirty_.assign(static_cast<std::size_t>(size.rows) + 1, false);
  if (!GetConsoleCursorInfo(output_, &start_cursor_)) start_cursor_ = CONSOLE_CURSOR_INFO{kUnderlineSize, TRUE};
  // The cursor is hidden while output is written (the first flush tells the console so).
  shown_known_ = false;
  g_last_line_console.store(output_);
}

ConsoleScreen::~ConsoleScreen() {
  if (!finished_) flush();
  g_last_line_row.store(-1);
}

bool ConsoleScreen::refresh() {
  ScreenSize size;
  COORD origin{};
  COORD buffer{};
  if (!ReadInfo(output_, &size, &origin, &buffer)) return false;
  buffer_ = buffer;
  const ScreenSize old = grid_.size();
  // With the size unchanged origin_ stays as it was, so a window that was only scrolled does not
  // move the drawing.
  if (size.rows == old.rows && size.cols == old.cols) return false;
  // The screen stands where the window is now: after a resize that is where the user looks.
  origin_ = origin;
  grid_.resize(size);
  // Resized before mark_all(), which indexes it by the grid's new row count.
  dirty_.assign(static_cast<std::size_t>(size.rows) + 1, false);
  mark_all();
  return true;
}

ScreenSize ConsoleScreen::size() {
  refresh();
  return grid_.size();
}

void ConsoleScreen::mark(int row) {
  if (row >= 1 && row <= grid_.size().rows) dirty_[static_cast<std::size_t>(row)] = true;
}

void ConsoleScreen::mark_all() {
  for (int row = 1; row <= grid_.size().rows; ++row) mark(row);
}

void ConsoleScreen::put(int row, int col, std::uint8_t code) {
  if (grid_.put(row, col, code)) mark(row);
}

void ConsoleScreen::clear() {
  grid_.clear();
  last_line_.clear();
  mark_all();
}

void ConsoleScreen::set_last_line(std::string_view codes) {
  last_line_.assign(codes);
  // Without a last line last_row() is 0, which mark() ignores; the text is kept for a later size
  // that has one.
  mark(last_row());
}

int ConsoleScreen::shift_rows(int n) {
  const int moved = grid_.shift(n);
  if (moved != 0) mark_all();
  return moved;
}

void ConsoleScreen::scroll_up(int top, int bottom) {
  grid_.scroll_up(top, bottom);
  for (int row = std::max(top, 1); row <= bottom; ++row) mark(row);
}

void ConsoleScreen::show_cursor(int row, int col, CursorShape shape) {
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_shape_ = shape;
}

void ConsoleScreen::hide_cursor() { cursor_visible_ = false; }

void ConsoleScreen::bell() { ++bells_; }

void ConsoleScreen::write_rows() {
  const ScreenSize size = grid_.size();
  // Clipped to the buffer's right edge: a window 80 wide at column 10 of a buffer 85 wide gets 75
  // cells.
  const int cols = std::min<int>(size.cols, buffer_.X - origin_.X);
  if (cols <= 0) return;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(cols));
  for (int row = 1; row <= size.rows; ++row) {
    if (!dirty_[static_cast<std::size_t>(row)]) continue;
    dirty_[static_cast<std::size_t>(row)] = false;
    const int y = origin_.Y + row - 1;
    if (y >= buffer_.Y) continue;
    const bool last = row == last_row();
    for (int col = 1; col <= cols; ++col) {
      std::uint8_t code = grid_.at(row, col);
      // The last row shows last_line_ padded with blanks, never the grid's cells, which stay in
      // the grid unseen.
      if (last)
        code = col <= static_cast<int>(last_line_.size()) ? static_cast<std::uint8_t>(last_line_[col - 1]) : kBlank;
      CHAR_INFO& cell = cells[static_cast<std::size_t>(col - 1)];
      cell.Char.UnicodeChar = GlyphOf(code);
      cell.Attributes = kGreyOnBlack;
    }
    SMALL_RECT area{origin_.X, static_cast<SHORT>(y), static_cast<SHORT>(origin_.X + cols - 1), static_cast<SHORT>(y)};
    WriteConsoleOutputW(output_, cells.data(), COORD{static_cast<SHORT>(cols), 1}, COORD{0, 0}, &area);
  }
  // The function-key line's place, for the last resort.
  const bool shown = last_row() != 0 && !last_line_.empty();
  // The row is stored last, because a row of 0 or more is what tells BlankShownLastLine to use the
  // left edge and width.
  g_last_line_left.store(origin_.X);
  g_last_line_width.store(cols);
  g_last_line_row.store(shown ? origin_.Y + last_row() - 1 : -1);
}

void ConsoleScreen::place_cursor() {
  // Starting from what the console was last told, hiding changes only the visibility and keeps the
  // size.
  CONSOLE_CURSOR_INFO wanted = shown_;
  if (cursor_visible_) {
    const ScreenSize size = grid_.size();
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs a range that is not
    // reversed.
    const int row = std::clamp(cursor_row_, 1, std::max(size.rows, 1));
    const int col = std::clamp(cursor_col_, 1, std::max(size.cols, 1));
    SetConsoleCursorPosition(output_,
                             COORD{static_cast<SHORT>(origin_.X + col - 1), static_cast<SHORT>(origin_.Y + row - 1)});
    wanted = CONSOLE_CURSOR_INFO{cursor_shape_ == CursorShape::LowerHalf ? kLowerHalfSize : kUnderlineSize, TRUE};
  } else {
    wanted.bVisible = FALSE;
    // Before the first call shown_ holds size 0, which the console refuses (it takes 1 to 100), so
    // the starting size stands in.
    if (!shown_known_) wanted.dwSize = start_cursor_.dwSize;
  }
  if (!shown_known_ || wanted.dwSize != shown_.dwSize || wanted.bVisible != shown_.bVisible) {
    SetConsoleCursorInfo(output_, &wanted);
    shown_ = wanted;
    shown_known_ = true;
  }
}

void ConsoleScreen::flush() {
  if (finished_) return;
  write_rows();
  place_cursor();
  for (; bells_ > 0; --bells_) {
    DWORD written = 0;
    WriteConsoleW(output_, L"\a", 1, &written, nullptr);
  }
}

void ConsoleScreen::finish(int row, int col) {
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  // Must come before finished_ is set, since flush() does nothing afterwards.
  flush();
  CONSOLE_CURSOR_INFO end = start_cursor_;
  end.bVisible = TRUE;
  SetConsoleCursorInfo(output_, &end);
  finished_ = true;
  g_last_line_row.store(-1);
}

void BlankShownLastLine() {
  const HANDLE output = g_last_line_console.load();
  // Taking the row and leaving -1 in one step lets only one of several callers blank the line.
  const int row = g_last_line_row.exchange(-1);
  if (output == nullptr || row < 0) return;
  DWORD written = 0;
  const COORD from{static_cast<SHORT>(g_last_line_left.load()), static_cast<SHORT>(row)};
  FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(g_last_line_width.load()), from, &written);
}

}  // namespace torvek::platform
