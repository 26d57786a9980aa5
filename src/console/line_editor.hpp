// The console line editor: one answer line, typed and edited in place.
//
// EditLine starts at the output position (a new screen line first when that position is in the
// line-full state), with an empty line, the cursor at 0 and overwrite mode. Characters are
// collected into a pending group of up to 16 and placed with one redraw; a group that would make
// the line longer than 255 characters is refused whole with one bell. The keys are those of
// platform::KeyKind. While it waits for a key the cursor is shown (underline in overwrite mode,
// CursorShape::LowerHalf in insert mode); at all other times it is hidden. When the screen changed
// during a wait (KeyKind::ScreenChanged), the line is laid out again at the new LineWidth and
// the cursor shown again at once.
// It returns the line at Enter, leaving the output position where the cursor stood (at the end of
// a line that filled the last column: the line-full state, as written text leaves it), except
// when the cursor stood on an earlier screen line of a longer answer: then the position goes
// after the answer, so that later output never covers part of it. At the break
// it leaves the position at the cursor (in StreamMode, where the screen holds only the echo,
// after the answer) and calls endings::BreakRun; at the end of a redirected input
// it leaves the position after the text and ends the run with error 62 at the statement's site
// (endings::EndOfInput).
// Echo: in ScreenMode on the screen; in StreamMode with the console as input on the screen while
// typed and the whole answer to the stream at Enter; in StreamMode with redirected input nothing
// while typed and the whole answer to the stream at Enter.
#pragma once

#include <cstdint>
#include <string>

#include "console/output.hpp"
#include "endings/ending.hpp"
#include "platform/interfaces.hpp"

namespace torvek::console {

inline constexpr std::size_t kMaxAnswerLength = 255;
inline constexpr std::size_t kMaxGroup = 16;

class LineEditor {
 public:
  LineEditor(Output& output, platform::Keyboard& keyboard, bool input_is_console);

  // Reads one answer line: 0..255 characters with codes 1..255.
  std::string EditLine(endings::Site site);

  bool input_is_console() const { return input_is_console_; }
  // The function-key line (the screen model's; it outlives every EditLine).
  bool key_line_shown() const;

 private:
  Output& output_;
  platform::Keyboard& keyboard_;
  bool input_is_console_;
};

}  // namespace torvek::console
