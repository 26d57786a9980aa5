// The console as a terminal: the screen drawn with ECMA-48/xterm controls, and the terminal
// modes of a run with every way back from them.
//
// TerminalScreen owns the drawing. It keeps a shadow of every cell, buffers all controls and
// writes them with one write() per flush(), so an update reaches the terminal whole. It promises:
// every cell light grey on black; the terminal never wraps or scrolls on its own (autowrap off,
// every run of cells placed with CUP); only the TextArea scrolls, inside a scroll region; no byte
// of a cell ever reaches the terminal as a control (codes 1..31 and 127..255 go out as their
// code page 437 glyphs in UTF-8); the whole screen can be drawn again from the shadow.
//
// TerminalSession owns the terminal's settings: it saves them once, sets raw mode for the run,
// and gives everything back from one place (restore()) that every end passes through, the
// signals that end or stop the process included.
//
// Controls emitted (CSI is ESC [):
//   CUP      CSI r;c H      cursor position              - ECMA-48 8.3.21
//   ED       CSI 2 J        erase the whole screen       - ECMA-48 8.3.39 (terminals with bce)
//   SGR      CSI 0;37;40 m  light grey on black          - ECMA-48 8.3.117
//   SGR      CSI 0 m        default colours (at the end) - ECMA-48 8.3.117
//   DECSTBM  CSI t;b r      scroll region; CSI r resets  - DEC STD 070 (xterm ctlseqs)
//   LF       0x0A           at the region's bottom line: scrolls the region up - ECMA-48 8.3.74
//   DECAWM   CSI ?7 l / h   autowrap off / on            - DEC STD 070 (xterm ctlseqs)
//   DECTCEM  CSI ?25 l / h  cursor hidden / shown        - DEC VT220 (xterm ctlseqs)
//   DECSCUSR CSI 4 SP q     steady underline (overwrite) - DEC VT520 (xterm ctlseqs)
//            CSI 2 SP q     steady block (insert; no emulator offers a lower half block)
//            CSI 0 SP q     the terminal's default shape (at the end)
//   Linux console cursor (TERM=linux, which ignores DECSCUSR): CSI ?2 c underline,
//            CSI ?4 c lower half, CSI ?0 c default  - Linux console_codes(4)
//   DECSC / DECRC  ESC 7 / ESC 8  save / restore the cursor around the reset of the scroll
//            region in the reset string, which homes the cursor - DEC VT100 (xterm ctlseqs)
//   xterm Alt as ESC prefix (metaSendsEscape): CSI ?1036 s save, CSI ?1036 h set,
//            CSI ?1036 r restore                    - xterm ctlseqs (XTSAVE, DECSET, XTRESTORE)
//   BEL      0x07           the bell                     - ECMA-48 8.3.6 (as C0 control)
//   CR LF    0x0D 0x0A      after the reset string at an end by signal - ECMA-48 8.3.15, 8.3.74
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

#include "platform/interfaces.hpp"

namespace torvek::platform {

// Where terminals differ in the controls above. Read from TERM.
struct TerminalTraits {
  // The terminal fills erased and scrolled-in cells with the current background colour (the
  // terminfo capability bce). Without it, blanks are painted instead of erasing.
  bool back_color_erase = true;
  // The Linux console: its own cursor-shape controls instead of DECSCUSR.
  bool linux_console = false;

  // Asks terminfo (libtinfo) about the terminal named `term`; a name it does not know, or none,
  // gets the safe choices (blanks painted, DECSCUSR).
  static TerminalTraits ForTerm(const char* term);
};

class TerminalScreen final : public Screen {
 public:
  // Draws on `fd` (not owned). The size is the window size of `size_fd` (TIOCGWINSZ; -1 means
  // `fd`), 80 x 25 when it has none. The first flush() puts the terminal into the drawing modes.
  TerminalScreen(int fd, TerminalTraits traits, int size_fd = -1);
  ~TerminalScreen() override;

  ScreenSize size() override;
  void put(int row, int col, std::uint8_t code) override;
  void clear() override;
  void scroll_up(int top, int bottom) override;
  void show_cursor(int row, int col, CursorShape shape) override;
  void hide_cursor() override;
  void bell() override;
  void flush() override;
  void finish(int row, int col) override;

  // Draws every cell again from the shadow, with the drawing modes, the scroll region and the
  // cursor (the terminal was given to someone else and is back). Buffered like everything else.
  void redraw();
  // The work the signal handlers leave for a safe point: a new window size (the scroll region is
  // set again and the screen drawn again) or a continue after a stop (drawn again). Every
  // operation above does this first; the keyboard calls it when a wait is interrupted.
  void service_signals();

  // The controls that give the terminal back: scroll region reset (cursor position kept), autowrap
  // on, default colours, the cursor shown in its default shape.
  static std::string ResetControls(const TerminalTraits& traits);

  int fd() const { return fd_; }
  const TerminalTraits& traits() const { return traits_; }
  bool finished() const { return finished_; }
  // The shadow: the code last put at row, col (32 for a blank).
  std::uint8_t shadow(int row, int col) const;

 private:
  static constexpr int kUnknown = 0;  // term_row_ when the terminal's cursor position is not known

  ScreenSize read_size() const;
  void resize_shadow(ScreenSize size);
  void enter_modes();                      // autowrap off, cursor hidden, colours, TextArea region
  void set_region(int top, int bottom);    // DECSTBM, remembered
  void move_to(int row, int col);          // CUP unless the terminal's cursor is there already
  void emit_cell(int row, int col, std::uint8_t code);
  void paint_blank_row(int row);
  void emit_cursor();                      // the shown cursor at its place, at the end of a flush
  void append_csi(int a, char final);
  void append_csi(int a, int b, char final);
  void write_all(const std::string& bytes);

  int fd_;                      // where the controls go
  int size_fd_;                 // whose window size counts
  TerminalTraits traits_;
  ScreenSize size_;             // the size the shadow has
  std::vector<std::uint8_t> cells_;  // the shadow, rows * cols, row-major; 32 is blank
  std::string out_;             // controls not yet written
  int term_row_ = kUnknown;     // where the terminal's cursor is (kUnknown: not known)
  int term_col_ = 0;
  int region_top_ = 0;          // the scroll region set in the terminal; 0: none set
  int region_bottom_ = 0;
  bool cursor_visible_ = false; // what the editor asked for
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::Underline;
  bool shown_visible_ = false;  // what the terminal was last told
  bool shape_known_ = false;
  CursorShape shown_shape_ = CursorShape::Underline;
  bool finished_ = false;
};

// The terminal modes of a run: a Process for a run whose keys or screen are a terminal.
//
// Construction saves the settings of the terminal(s) once and installs the signal handlers;
// break_handling_off() sets raw mode (no echo, no line editing, no signals from keys, no flow
// control, CR not turned into LF, no output processing; VMIN 1 VTIME 0), so Ctrl+C arrives as
// the byte 3, and makes xterm send Alt as an ESC prefix. restore() writes the reset string and
// sets the saved settings back; it is idempotent and also run by the destructor.
//
// Signals: SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT give the terminal back (write() and
// tcsetattr(), both async-signal-safe; then CR LF, so the shell's prompt starts a line of its
// own), then take the action they had before (the default: the process ends by the signal). One
// ignored when the run started (nohup) stays ignored. A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE)
// gives the terminal back too, then faults again under its previous action. SIGTSTP gives the
// terminal back and stops; SIGCONT in the foreground sets raw mode and the modes again and
// leaves the redraw to the screen's service_signals() (in the background the shell keeps the
// terminal until the process is brought to the foreground). SIGWINCH sets a flag. Only one
// session exists at a time.
class TerminalSession final : public Process {
 public:
  // `key_fd`: the terminal the keys come from, -1 when they do not come from one. `screen`: the
  // screen when it is a terminal, else nullptr. Each that is a terminal gets raw mode; one device
  // reached through both is set once.
  TerminalSession(int key_fd, TerminalScreen* screen);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  std::vector<std::string> environment() override;
  void break_handling_off() override;
  void restore() override;

  // The safe-point work after a signal (see TerminalScreen::service_signals).
  void service_signals();
  // Readable when a continue or a resize is waiting for service_signals(): a key wait polls it
  // beside the terminal, so a signal that came just before the wait began is not missed.
  int wake_fd() const;

  // The reset string written by restore() and by the signal handlers.
  const std::string& reset_string() const { return reset_; }

 private:
  TerminalScreen* screen_;
  std::string reset_;
};

}  // namespace torvek::platform
