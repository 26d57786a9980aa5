// Text and number output, and the screen model every writer shares.
//
// ScreenModel owns the screen state: the print position (row, column, line-full state), the
// TextArea (every screen line but the last, the only lines that scroll), LineWidth (80 on
// screens of 80 columns or more, 40 on 40 to 79, the width itself below that) and whether the
// function-key line is shown on the last line. It writes through a platform::Screen and never
// touches the last line except for the function-key line. The size is read again at the start
// of each output operation and of each answer, and by the line editor when the screen changed
// while it waited, so a resize never takes effect in the middle of a text.
//
// A resize loses nothing: the screen keeps the cells that no longer fit. When the screen gets
// lower than the line being written (or edited), the rows move up until that line is the
// TextArea's last, and the rows that went above the top come back when it grows again; the
// function-key line is drawn again on the new last line, with as many cells as the new width
// holds.
//
// Output owns OutputMode and ConsoleColumn. In ScreenMode every character goes onto the screen
// through the ScreenModel; in StreamMode it goes to the standard output as a byte, lines are not
// wrapped, and ConsoleColumn is a plain counter. PrintString and PrintSingle make the fit check
// (a line end first when the item does not fit on a line that is not empty); WriteText does not.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/interfaces.hpp"

namespace torvek::console {

enum class OutputMode : std::uint8_t { ScreenMode, StreamMode };

// A screen position. `full` is the line-full state: a character was written into the last
// column (col == LineWidth) and the next one goes to the next line.
struct ScreenPosition {
  int row = 1;
  int col = 1;
  bool full = false;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

class ScreenModel {
 public:
  explicit ScreenModel(platform::Screen& screen);

  // Reads the screen size again (after a resize) and keeps the position inside the TextArea. When
  // the size changed, row `keep` (default: the position's row) stays on the TextArea: the rows
  // move up (or back down) as needed, the position with them. Returns the rows moved up
  // (negative: down), by which a caller's own rows move too.
  int RefreshSize();
  int RefreshSize(int keep);
  // Moves the rows up by n (negative: back down, from those kept above the top), the position
  // with them, as RefreshSize does; returns the rows moved.
  int ShiftRows(int n);
  int line_width() const { return line_width_; }
  int text_bottom() const { return text_bottom_; }  // last line of the TextArea

  ScreenPosition position() const { return pos_; }
  void set_position(ScreenPosition pos) { pos_ = pos; }

  // Blanks the whole screen, the last line included; the position goes to line 1, column 1.
  void Clear();
  // Writes one character at the position as WriteText does: from the line-full state a new line
  // first; then the character, and the position moves right or into the line-full state.
  void Put(std::uint8_t code);
  // Ends the line: column 1 of the next line, scrolling the TextArea at its bottom line. From the
  // line-full state it moves down one line only.
  void NewLine();
  // Scrolls the TextArea up by one line.
  void ScrollTextArea();
  // Writes one character at an explicit position (the line editor's redraw).
  void PutAt(int row, int col, std::uint8_t code);
  // Plain bytes at the position, as a console shows them: 13 to column 1, 10 down one line
  // (scrolling the TextArea at its bottom), 7 the bell, every other byte as its glyph like Put.
  // The error report, "*Break*" and the end prompt are written this way.
  void ShowPlainBytes(std::string_view bytes);
  // Shows or hides the function-key line on the screen's last line.
  void DrawKeyLine(bool shown);
  bool key_line_shown() const { return key_line_shown_; }

  // The visible cursor. It is shown only while the line editor waits for a key; HideCursor is
  // cheap when it is hidden already, so callers may hide it whenever they write.
  void ShowCursor(int row, int col, platform::CursorShape shape);
  void HideCursor();
  void Bell();
  void Flush();
  // The end of the run: the function-key line is taken away, the cursor goes to the position
  // and is shown as it was at the start.
  void Finish();

 private:
  platform::Screen& screen_;
  ScreenPosition pos_;
  int rows_ = 25;
  int cols_ = 80;
  int line_width_ = 80;
  int text_bottom_ = 24;
  bool cursor_shown_ = false;    // whether the platform cursor is visible now
  bool key_line_shown_ = false;  // the function-key line: hidden when the run starts
};

class Output {
 public:
  Output(OutputMode mode, platform::Streams& streams, ScreenModel& screen);

  OutputMode mode() const { return mode_; }
  int ConsoleColumn() const;
  int LineWidth() const { return screen_.line_width(); }
  ScreenModel& screen() { return screen_; }
  platform::Streams& streams() { return streams_; }

  void PrintString(std::string_view text, bool endLine);
  void PrintSingle(float value, bool endLine);
  void WriteText(std::string_view text);
  void EndLine();

  // The program's first act: the console screen is cleared in both modes (every cell blanked,
  // the last line included, the position at line 1, column 1); in StreamMode nothing is written
  // to the stream and ConsoleColumn is left alone.
  void ClearScreen();
  // The bell: the console's in ScreenMode, byte 7 in the stream in StreamMode.
  void Bell();
  // Bytes straight to the standard output, past the column count (end-of-run texts, the answer
  // echo of StreamMode).
  void WriteRaw(std::string_view bytes);
  // Sends what the screen and the stream have buffered; done before every wait for a key.
  void Flush();

 private:
  OutputMode mode_;
  platform::Streams& streams_;
  ScreenModel& screen_;
  int stream_column_ = 0;  // ConsoleColumn in StreamMode
};

}  // namespace torvek::console
