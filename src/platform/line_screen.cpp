#include "platform/line_screen.hpp"

#include "platform/cp437.hpp"

namespace torvek::platform {

namespace {

constexpr std::uint8_t kBlank = 32;

// Every code as a printable glyph: ASCII as itself, the rest as its code page 437 character
// in UTF-8 ("?" where that were a control).
void AppendGlyph(std::string& out, std::uint8_t code) {
  if (code <= kBlank || code == 127) {
    if (code == kBlank || code == 0) {
      out.push_back(' ');
      return;
    }
  } else if (code < 127) {
    out.push_back(static_cast<char>(code));
    return;
  }
  const char32_t ch = Cp437ToUnicode(code);
  AppendUtf8(out, ch < 0x20 || (ch >= 0x7F && ch < 0xA0) ? U'?' : ch);
}

}  // namespace

LineScreen::LineScreen(TerminalTraits traits, ByteSink sink, ScreenSize size)
    : TerminalRenderer(std::move(traits), std::move(sink)), grid_(size) {
  // Both empty when terminfo names none: the ASCII controls then (appended, as assigning a
  // literal here draws a false -Wrestrict from GCC 12 at -O3).
  if (traits_.carriage_return.empty()) traits_.carriage_return.push_back('\r');
  if (traits_.line_down.empty()) traits_.line_down.push_back('\n');
}

LineScreen::~LineScreen() {
  if (!out_.empty()) write_all(out_);
}

void LineScreen::emit(std::uint8_t code) {
  AppendGlyph(out_, code);
  ++col_;
  // A terminal with automatic margins and no newline glitch is on the next line at once.
  wrapped_ = col_ > grid_.size().cols && traits_.auto_margins && !traits_.eat_newline_glitch;
}

bool LineScreen::reach(int row, int col) {
  if (wrapped_) {  // the terminal went on to the next line by itself
    ++line_;
    col_ = 1;
    wrapped_ = false;
  }
  if (row < line_) return false;
  if (row > line_) {
    out_ += traits_.carriage_return;
    for (; line_ < row; ++line_) out_ += traits_.line_down;
    col_ = 1;
  }
  if (col < col_) {
    out_ += traits_.carriage_return;
    col_ = 1;
  }
  while (col_ < col) emit(grid_.at(line_, col_));
  return true;
}

ScreenSize LineScreen::size() {
  before_operation();
  return grid_.size();
}

void LineScreen::put(int row, int col, std::uint8_t code) {
  before_operation();
  if (!grid_.put(row, col, code)) return;
  const ScreenSize size = grid_.size();
  if (size.rows >= 2 && row == size.rows) return;  // no last line of its own
  if (col > size.cols || !reach(row, col)) return;
  emit(code == 0 ? kBlank : code);
}

void LineScreen::clear() {
  before_operation();
  grid_.clear();
  // Nothing can be erased: the dialogue starts on a line of its own.
  if (col_ > 1) {
    out_ += traits_.carriage_return;
    if (!wrapped_) out_ += traits_.line_down;
  }
  line_ = 1;
  col_ = 1;
  wrapped_ = false;
}

int LineScreen::shift_rows(int n) {
  before_operation();
  const int moved = grid_.shift(n);
  line_ -= moved;
  return moved;
}

void LineScreen::scroll_up(int top, int bottom) {
  before_operation();
  grid_.scroll_up(top, bottom);
  // The terminal scrolls by itself at its bottom; the line it is on moved up in the grid.
  if (line_ >= top && line_ <= bottom) --line_;
}

void LineScreen::show_cursor(int row, int col, CursorShape) {
  before_operation();
  reach(row, col);
}

void LineScreen::bell() {
  before_operation();
  out_ += traits_.bell;
}

void LineScreen::flush() {
  before_operation();
  if (out_.empty()) return;
  write_all(out_);
  out_.clear();
}

void LineScreen::finish(int row, int col) {
  before_operation();
  reach(row, col);
  finished_ = true;
  flush();
}

void LineScreen::redraw() {
  // Someone else wrote meanwhile (the shell, at a stop): the line being written is written again
  // on a line of its own, up to where the cursor was.
  const int col = col_;
  out_ += traits_.carriage_return;
  out_ += traits_.line_down;
  col_ = 1;
  wrapped_ = false;
  reach(line_, col);
}

}  // namespace torvek::platform
