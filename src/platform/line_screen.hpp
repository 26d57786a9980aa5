// The screen of a terminal without cursor addressing (TERM=dumb and the like): the dialogue as
// a line terminal shows it.
//
// LineScreen keeps every cell in a CellGrid like TerminalScreen, but draws only by writing
// characters in order: the glyphs, CR (to go back to the start of the line, then the line is
// written again up to where the cursor belongs) and the entry's line feed (down one line). No
// control sequence ever goes out. So the prompts, the typed answer with its Backspace and
// Escape, the result and the reports come out as a person at such a terminal expects; what
// cannot be drawn that way is kept but not shown: a cell on a line above the one being written,
// the cursor shapes, hiding the cursor, the function-key line (a line terminal has no last
// line of its own). The size is given (the window's, or 80 x 25), for LineWidth.
#pragma once

#include <string>

#include "platform/terminal_screen.hpp"

namespace torvek::platform {

class LineScreen final : public TerminalRenderer {
 public:
  LineScreen(TerminalTraits traits, ByteSink sink, ScreenSize size);
  ~LineScreen() override;

  ScreenSize size() override;
  void put(int row, int col, std::uint8_t code) override;
  void clear() override;
  int shift_rows(int n) override;
  void scroll_up(int top, int bottom) override;
  void show_cursor(int row, int col, CursorShape shape) override;
  void hide_cursor() override {}
  void bell() override;
  void flush() override;
  void finish(int row, int col) override;

  void resize(ScreenSize size) override { grid_.resize(size); }
  void redraw() override;
  std::string reset_controls() const override { return {}; }
  ScreenSize current_size() const override { return grid_.size(); }

 private:
  // Brings the terminal's cursor to `col` of `row`, writing the cells between; false when the
  // row lies above the one the terminal is on (a line terminal cannot go back up).
  bool reach(int row, int col);
  void emit(std::uint8_t code);  // one glyph at the terminal's cursor

  CellGrid grid_;
  std::string out_;       // not yet written
  int line_ = 1;          // the row the terminal's cursor is on
  int col_ = 1;           // and its column: the cells before it are written
  bool wrapped_ = false;  // the last glyph filled the terminal's last column and wrapped at once
};

}  // namespace torvek::platform
