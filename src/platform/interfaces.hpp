// The four services the program needs from the system, as small interfaces.
//
// Screen: a text screen of character cells, light grey on black. Keyboard: one key at a time.
// Streams: the standard output as bytes, the standard input one byte at a time, and whether
// each is the console. Process: the environment and the system's own Ctrl+C handling.
// The portable implementations are beside this header (the terminal renderers of
// terminal_screen.hpp and line_screen.hpp, the keyboards of decoding_keyboard.hpp and
// stream_keys.hpp, NullScreen); each system's own live in its room: posix/ (FdStreams,
// TerminalKeyboard, TerminalSession, SystemProcess, the terminal's descriptor), windows/ (the
// console screen and keyboard, HandleStreams, WindowsProcess), web/ (the page's screen,
// keyboard, streams and process); the in-memory ones of the tests in tests/doubles/memory.hpp.
// Nothing here knows about the program's dialogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.hpp"

namespace torvek::platform {

struct ScreenSize {
  int rows = 25;
  int cols = 80;
};

enum class CursorShape : std::uint8_t {
  Underline,  // overwrite mode
  LowerHalf,  // insert mode: the lower half of the cell, where the screen has such a cursor (a
              // terminal emulator has none and shows a block: terminfo.cpp)
};

// A text screen. Rows and columns count from 1. Every cell is drawn light grey on black.
// Calls may be buffered; flush() sends them to the device. Arguments outside the current size
// are never undefined behaviour: a screen that keeps its cells across resizes (CellGrid) keeps
// a cell put right of or below its present size, or above its top (rows 0, -1, ... : those
// shift_rows() moved there), and shows it when the screen grows back; anything else there is
// ignored.
//
// The last line is the screen's own: it shows the text given to set_last_line() (the
// function-key line, or nothing), on whatever row is the last at the present size, over the
// cells under it, which are kept.
class Screen {
 public:
  virtual ~Screen() = default;

  // The current size. A real terminal can be resized between calls.
  virtual ScreenSize size() = 0;
  // Places the glyph for `code` (code page 437; 0 and 32 are blank) at row, col.
  virtual void put(int row, int col, std::uint8_t code) = 0;
  // Blanks every cell and the last line.
  virtual void clear() = 0;
  // What the last line shows: these codes from column 1 on, blanks after them (none: blank).
  virtual void set_last_line(std::string_view codes) { (void)codes; }
  // Moves the rows up by n (n > 0): rows 1..n go above the top and are kept there; n < 0 brings
  // up to -n of them back, the rest moving down. Returns the rows moved (negative for down).
  // A screen that keeps nothing above its top moves nothing.
  virtual int shift_rows(int n) {
    (void)n;
    return 0;
  }
  // Scrolls lines top..bottom (inclusive) up by one; the bottom line becomes blank.
  virtual void scroll_up(int top, int bottom) = 0;
  // Shows the cursor at row, col in the given shape (the editor waits for a key).
  virtual void show_cursor(int row, int col, CursorShape shape) = 0;
  // Hides the cursor (output is being written).
  virtual void hide_cursor() = 0;
  // Sounds the bell.
  virtual void bell() = 0;
  // Sends what is buffered.
  virtual void flush() = 0;
  // The end of the run: the cursor goes to row, col and is shown in the shape it had when the run
  // started (on a terminal, which cannot be asked for it, the terminal's own default shape); the
  // screen is given back (scroll region, modes and colours as they were).
  virtual void finish(int row, int col) = 0;
};

// A keyboard, or a redirected standard input read as keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Waits for and returns the next key. std::nullopt when the input has ended: a redirected
  // standard input at its end, or a terminal that went away (hung up).
  virtual std::optional<Key> next_key() = 0;
  // True when next_key() would not wait. A redirected input always counts as waiting, so the
  // editor places its pending characters only in groups of 16 or at a key that is no character.
  virtual bool key_waiting() = 0;
  // Drops every key typed and not yet read.
  virtual void discard_typeahead() = 0;
  // Waits for one key press and consumes it; a whole key sequence is one key. Returns at once
  // when no key can come (end of input).
  virtual void wait_for_key() = 0;
};

// The standard streams.
class Streams {
 public:
  virtual ~Streams() = default;

  // Writes bytes to the standard output (may buffer). A refused write loses the bytes and is
  // remembered (write_error()); it never raises or stops the run.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // Sends buffered output.
  virtual void flush() = 0;
  // The next byte of the standard input, or -1 at its end. Before it waits for input that has
  // not come yet, everything written so far is sent (the reader may be waiting for a prompt).
  virtual int read_byte() = 0;
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;
  // The errno of the first failed write to the standard output, 0 when none failed.
  virtual int write_error() const = 0;
};

// The value of the first of the environment entries `entries` ("NAME=value", in their order) whose
// name is `name`, as a system's own lookup (getenv) gives it; none when no entry has that name.
// For a Process that holds its environment as a list of entries.
inline std::optional<std::string_view> EntryValue(std::span<const std::string> entries, std::string_view name) {
  for (const std::string& entry : entries) {
    const std::string_view text = entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The process's surroundings.
class Process {
 public:
  virtual ~Process() = default;

  // The value of the environment variable `name` (EntryValue's rule); none when it is not set.
  // One variable looked up, not the whole environment copied: a run needs one.
  virtual std::optional<std::string> variable(std::string_view name) = 0;
  // Switches the system's own reaction to Ctrl+C and Ctrl+Break (ending the program) off, so that
  // the keys reach the keyboard as ordinary key codes; restore() switches it back on.
  virtual void break_handling_off() = 0;
  // Gives back everything the run changed outside itself (terminal modes, Ctrl+C handling).
  // Safe to call more than once.
  virtual void restore() = 0;
};

}  // namespace torvek::platform
