#include "platform/terminal_screen.hpp"

#include <algorithm>

#include "platform/cp437.hpp"
#include "platform/line_screen.hpp"

namespace torvek::platform {

namespace {

constexpr std::uint8_t kBlank = 32;

// The glyph a cell's code is drawn with. Never a control character: a table entry that were
// one would show as "?" rather than act on the terminal.
char32_t GlyphOf(std::uint8_t code) {
  if (code == 0 || code == kBlank) return U' ';
  if (code > 32 && code < 127) return code;
  const char32_t ch = Cp437ToUnicode(code);
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0xFFFF) return U'?';
  return ch;
}

}  // namespace

std::unique_ptr<TerminalRenderer> MakeTerminalRenderer(const TerminalTraits& traits, TerminalRenderer::ByteSink sink,
                                                       ScreenSize size) {
  if (traits.addressable) return std::make_unique<TerminalScreen>(traits, std::move(sink), size);
  return std::make_unique<LineScreen>(traits, std::move(sink), size);
}

// ---------------------------------------------------------------------------------------------
// TerminalScreen

TerminalScreen::TerminalScreen(TerminalTraits traits, ByteSink sink, ScreenSize size)
    : TerminalRenderer(std::move(traits), std::move(sink)), grid_(size) {
  enter_modes();
}

TerminalScreen::~TerminalScreen() {
  if (!out_.empty()) write_all(out_);
}

bool TerminalScreen::drawable(int row, int col) const {
  const ScreenSize size = grid_.size();
  if (row < 1 || row > size.rows || col < 1 || col > size.cols) return false;
  // Where writing the last column wraps at once, the bottom-right cell would scroll the screen.
  return !(traits_.wraps_at_once() && row == size.rows && col == size.cols);
}

void TerminalScreen::enter_modes() {
  out_ += traits_.autowrap_off;
  out_ += traits_.cursor_invisible;
  out_ += traits_.attributes_off;
  out_ += traits_.grey_on_black;
  shown_visible_ = traits_.cursor_invisible.empty();  // a cursor that cannot be hidden is shown
  shape_known_ = false;
  region_top_ = region_bottom_ = 0;
  if (traits_.has_scroll_region()) set_region(1, grid_.size().rows - 1);  // the TextArea
  term_row_ = kUnknown;
}

void TerminalScreen::set_region(int top, int bottom) {
  if (top >= bottom) return;            // a region needs two lines at least
  out_ += traits_.Region(top, bottom);  // homes the cursor
  region_top_ = top;
  region_bottom_ = bottom;
  term_row_ = kUnknown;
}

void TerminalScreen::move_to(int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  out_ += traits_.CursorTo(row, col);
  term_row_ = row;
  term_col_ = col;
}

void TerminalScreen::emit_cell(int row, int col, std::uint8_t code) {
  if (!drawable(row, col)) return;
  move_to(row, col);
  const char32_t glyph = GlyphOf(code);
  AppendUtf8(out_, glyph);
  // An ASCII glyph advances the cursor one column (in the last column it stays, or wraps: the
  // next cell gets its own CUP). A wider glyph may be drawn one or two columns wide: likewise.
  if (glyph < 0x80 && col < grid_.size().cols) term_col_ = col + 1;
  else term_row_ = kUnknown;
}

void TerminalScreen::draw_row(int row) {
  const int cols = grid_.size().cols;
  if (row == last_row()) {
    for (int c = 1; c <= cols; ++c) {
      const auto i = static_cast<std::size_t>(c - 1);
      emit_cell(row, c, i < last_line_.size() ? static_cast<std::uint8_t>(last_line_[i]) : kBlank);
    }
    return;
  }
  for (int c = 1; c <= cols; ++c) emit_cell(row, c, grid_.at(row, c));
}

void TerminalScreen::paint_blank_row(int row) {
  for (int c = 1; c <= grid_.size().cols; ++c) emit_cell(row, c, kBlank);
}

ScreenSize TerminalScreen::size() {
  before_operation();
  return grid_.size();
}

void TerminalScreen::put(int row, int col, std::uint8_t code) {
  before_operation();
  if (!grid_.put(row, col, code)) return;
  if (row != last_row()) emit_cell(row, col, code);  // under the last line: kept, not shown
}

void TerminalScreen::clear() {
  before_operation();
  grid_.clear();
  last_line_.clear();
  if (traits_.back_color_erase && !traits_.clear_screen.empty()) {
    out_ += traits_.grey_on_black;  // the erase fills with the current background
    out_ += traits_.clear_screen;
    term_row_ = kUnknown;
  } else {
    for (int r = 1; r <= grid_.size().rows; ++r) paint_blank_row(r);
  }
}

void TerminalScreen::set_last_line(std::string_view codes) {
  before_operation();
  last_line_ = codes;
  if (last_row() != 0) draw_row(last_row());
}

int TerminalScreen::shift_rows(int n) {
  before_operation();
  const int moved = grid_.shift(n);
  if (moved != 0)
    for (int r = 1; r < std::max(last_row(), 2); ++r) draw_row(r);
  return moved;
}

void TerminalScreen::scroll_up(int top, int bottom) {
  before_operation();
  top = std::max(top, 1);
  bottom = std::min(bottom, grid_.size().rows);
  if (top > bottom) return;
  grid_.scroll_up(top, bottom);
  if (top == bottom || !traits_.has_scroll_region() || traits_.line_down.empty() || bottom == last_row()) {
    for (int r = top; r <= bottom; ++r) draw_row(r);  // no region to scroll in: drawn again
    return;
  }
  if (region_top_ != top || region_bottom_ != bottom) set_region(top, bottom);
  move_to(bottom, 1);
  out_ += traits_.line_down;  // at the region's bottom line: scrolls the region
  if (!traits_.back_color_erase) paint_blank_row(bottom);
}

void TerminalScreen::show_cursor(int row, int col, CursorShape shape) {
  before_operation();
  const ScreenSize size = grid_.size();
  if (row < 1 || row > size.rows || col < 1 || col > size.cols) return;
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_shape_ = shape;
}

void TerminalScreen::hide_cursor() {
  before_operation();
  cursor_visible_ = false;
  if (shown_visible_ && !traits_.cursor_invisible.empty()) {
    out_ += traits_.cursor_invisible;
    shown_visible_ = false;
  }
}

void TerminalScreen::bell() {
  before_operation();
  out_ += traits_.bell;
}

void TerminalScreen::emit_cursor() {
  if (!cursor_visible_) return;
  // A cursor the last resize left outside the screen is shown at its edge until the editor
  // places it again.
  const ScreenSize size = grid_.size();
  move_to(std::min(cursor_row_, size.rows), std::min(cursor_col_, size.cols));
  if (!shown_visible_) {
    out_ += traits_.cursor_normal;
    shown_visible_ = true;
    shape_known_ = false;  // cnorm may also reset the shape (the Linux console's does)
  }
  if (!shape_known_ || shown_shape_ != cursor_shape_) {
    out_ += cursor_shape_ == CursorShape::Underline ? traits_.underline_cursor : traits_.block_cursor;
    shown_shape_ = cursor_shape_;
    shape_known_ = true;
  }
}

void TerminalScreen::flush() {
  before_operation();
  emit_cursor();
  if (out_.empty()) return;
  write_all(out_);
  out_.clear();
}

void TerminalScreen::finish(int row, int col) {
  before_operation();
  const ScreenSize size = grid_.size();
  row = std::clamp(row, 1, size.rows);
  col = std::clamp(col, 1, size.cols);
  if (traits_.has_scroll_region()) out_ += traits_.Region(1, size.rows);  // homes the cursor
  region_top_ = region_bottom_ = 0;
  out_ += traits_.autowrap_on;
  out_ += traits_.attributes_off;
  term_row_ = kUnknown;
  move_to(row, col);
  out_ += traits_.default_cursor;
  out_ += traits_.cursor_normal;
  cursor_visible_ = shown_visible_ = true;
  shape_known_ = false;
  finished_ = true;
  write_all(out_);
  out_.clear();
}

void TerminalScreen::resize(ScreenSize size) {
  grid_.resize(size);
  redraw();
}

void TerminalScreen::redraw() {
  if (finished_) return;
  enter_modes();
  for (int r = 1; r <= grid_.size().rows; ++r) draw_row(r);
}

std::string TerminalScreen::reset_controls() const {
  const TerminalTraits& t = traits_;
  const ScreenSize size = grid_.size();
  std::string s;
  s += t.save_cursor;
  s += t.attributes_off;
  if (t.has_scroll_region()) s += t.Region(1, size.rows);  // homes the cursor
  // The last line blanked: the function-key line must not stay beside the shell's prompt.
  if (!t.clear_to_eol.empty() && size.rows >= 2) s += t.CursorTo(size.rows, 1) + t.clear_to_eol;
  // Back where it stood; without DECSC/DECRC the shell gets the last line. DECRC restores the
  // attributes saved with the cursor as well, the run's grey on black: they are reset again.
  s += t.save_cursor.empty() ? t.CursorTo(size.rows, 1) : t.restore_cursor;
  s += t.attributes_off;
  s += t.autowrap_on;
  s += t.default_cursor;
  s += t.cursor_normal;
  return s;
}

}  // namespace torvek::platform
