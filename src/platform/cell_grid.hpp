// The cells of a text screen, kept across every change of its size.
//
// CellGrid owns the codes of a screen's cells (32 is blank) and the one rule for a resize: no
// cell is ever lost by one. The grid has a visible size (the screen's present one) inside a
// kept area that only grows: cells right of or below the visible size stay as they were and
// show again when the screen grows back. Rows can also be moved above the top (shift()), where
// they are kept too and come back with a negative shift: a screen made lower keeps its active
// line on the screen that way, and one made higher again gets its old top rows back.
//
// Rows and columns count from 1 and address the visible area; put() and at() also reach the
// kept cells right of and below it, and those above the top (rows 0, -1, ...). Anything outside
// the kept area is ignored by put() and reads as a blank.
//
// The rows above the top are also where a scroll puts the row it moves off the screen: a window
// made higher again shows them, as a terminal shows its scrollback.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/interfaces.hpp"

namespace torvek::platform {

class CellGrid {
 public:
  // Rows kept above the top: far more than a run of this program ever scrolls (each answer
  // refused takes two rows), and a bound on the memory a long one can take.
  static constexpr int kMaxRowsAbove = 1000;

  explicit CellGrid(ScreenSize size = {});

  ScreenSize size() const { return size_; }
  // A new visible size; the kept area grows to hold it, nothing is dropped.
  void resize(ScreenSize size);
  // Moves the visible area `n` rows down over the kept rows (n > 0: rows 1..n go above the top)
  // or, for n < 0, back up by at most the rows kept above the top. Returns the rows moved.
  int shift(int n);

  std::uint8_t at(int row, int col) const;
  // Stores `code` (0 is stored as a blank). False when the cell lies outside the kept area.
  bool put(int row, int col, std::uint8_t code);
  // Scrolls the visible rows top..bottom up by one, whole rows with their kept cells; the
  // bottom row becomes blank. A scroll from row 1 keeps the row it moves off the screen above
  // the top, as a shift does (at most kMaxRowsAbove of them), so a screen that grows shows it
  // again.
  void scroll_up(int top, int bottom);
  // Blanks every cell and forgets the rows above the top; the kept area is the visible one.
  void clear();

 private:
  std::uint8_t* cell(int row, int col);  // nullptr outside the kept area

  ScreenSize size_;                  // the visible size
  int kept_rows_;                    // rows of storage: above_ + at least size_.rows
  int kept_cols_;                    // columns of storage: at least size_.cols
  int above_ = 0;                    // storage rows above visible row 1
  std::vector<std::uint8_t> cells_;  // kept_rows_ * kept_cols_, row-major
};

}  // namespace torvek::platform
