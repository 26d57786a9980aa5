// The screen drawn in a Windows console, as its cells.
//
// ConsoleScreen draws into a console screen buffer through the console API: WriteConsoleOutputW
// puts whole rows of cells, each a UTF-16 character with its attribute (light grey on black), so
// every code shows as its code page 437 glyph whatever the console's output code page, and no
// code ever acts as a control. The screen is the console's window as it stood when the run
// started: its rows and columns from the window's top left cell in the buffer; what the buffer
// holds outside it (the lines above, in a console that keeps them) is never written.
//
// It keeps every cell in a CellGrid (so a resize loses nothing, and the screen can be drawn again
// whole) and buffers everything: flush() writes the rows that changed, then places the cursor.
// The cursor is the console's own: shown at its place in the size of the shape (an underline,
// 25 % of the cell, or the lower half, 50 %), or hidden (SetConsoleCursorInfo). The bell is a BEL
// written to the console with processed output on, which sounds it without writing a cell.
//
// A new window size (refresh(): the window's size differs from the grid's) makes the screen that
// size at the window's present place, and draws it again whole; the last line then stands on
// the new last row. finish() puts the cursor at its end place in the shape it had at the start,
// shown. Nothing here changes the console's modes (the session does that).
//
// While the function-key line is shown, its row in the buffer is published for the console's
// last resort (BlankShownLastLine), which a crash or a closed window uses to take it away.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.hpp"
#include "platform/interfaces.hpp"

namespace torvek::platform {

class ConsoleScreen final : public Screen {
 public:
  // The cursor sizes of the two shapes, in percent of the cell (the console draws them from the
  // bottom of the cell up).
  static constexpr DWORD kUnderlineSize = 25;
  static constexpr DWORD kLowerHalfSize = 50;

  // Draws on the console screen buffer `output` (not owned).
  explicit ConsoleScreen(HANDLE output);
  ~ConsoleScreen() override;

  ScreenSize size() override;
  void put(int row, int col, std::uint8_t code) override;
  void clear() override;
  void set_last_line(std::string_view codes) override;
  int shift_rows(int n) override;
  void scroll_up(int top, int bottom) override;
  void show_cursor(int row, int col, CursorShape shape) override;
  void hide_cursor() override;
  void bell() override;
  void flush() override;
  void finish(int row, int col) override;

  // Reads the window's size; when it changed, the screen takes the new size (see above). True
  // when it did.
  bool refresh();

 private:
  void mark(int row);  // row (1..rows) to be written again
  void mark_all();
  void write_rows();
  void place_cursor();
  int last_row() const { return grid_.size().rows >= 2 ? grid_.size().rows : 0; }  // 0: none

  HANDLE output_;
  CellGrid grid_;
  COORD origin_{};           // the buffer cell of row 1, column 1
  COORD buffer_{};           // the buffer's size, for clipping
  std::string last_line_;    // what the last line shows
  std::vector<bool> dirty_;  // by row, 1-based (index 0 unused)
  CONSOLE_CURSOR_INFO start_cursor_{};
  bool cursor_visible_ = false;  // what the editor asked for
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::Underline;
  bool shown_known_ = false;  // what the console was last told is known
  CONSOLE_CURSOR_INFO shown_{};
  int bells_ = 0;
  bool finished_ = false;
};

// Blanks the function-key line where a ConsoleScreen shows it, if one does. For a control
// handler or a crash: it only reads what the screen published.
void BlankShownLastLine();

}  // namespace torvek::platform
