// What a terminal can do, and the bytes of each control it has: read from its terminfo entry.
//
// TerminalTraits owns the capability strings torvek sends. Every control comes from the entry
// (libtinfo: setupterm, tigetstr, tigetflag, tigetnum, tiparm), except three that terminfo has
// no name for, which take their xterm (or Linux console) forms when the terminal can be
// addressed at all:
//   - the cursor shapes when the entry has no Ss: DECSCUSR (CSI 4 SP q underline, CSI 2 SP q
//     block, CSI 0 SP q default - DEC VT520, xterm ctlseqs); the Linux console instead gets its
//     own CSI ?2 c underline, CSI ?4 c lower half, CSI ?0 c default (console_codes(4)), as it
//     ignores DECSCUSR. Where Ss is DECSCUSR, the default shape is DECSCUSR 0 too, not the
//     entry's Se (a steady block in xterm's and tmux's entries): the terminal's own default;
//   - xterm's Alt-as-ESC mode (metaSendsEscape): CSI ?1036 s save, CSI ?1036 h set,
//     CSI ?1036 r restore (XTSAVE, DECSET, XTRESTORE - xterm ctlseqs).
// A capability the entry lacks is an empty string and is never sent. Padding ($<n>) is
// removed: it paced hardware terminals at low line speeds, and a delay in the output stream
// would only slow a terminal emulator down.
//
// Which entry: the one TERM names. TERM unset or empty: none at all, so no control is sent and
// the dialogue runs line by line (a program started without a terminal description cannot know
// what the other end shows). A name the terminfo database does not know gets the vt100 entry:
// such a name almost always belongs to a newer terminal emulator whose entry is not installed
// here, and every one of them understands what a vt100 did.
#pragma once

#include <string>
#include <string_view>

namespace torvek::platform {

struct TerminalTraits {
  std::string entry;  // the terminfo entry in use; empty when none

  // cup: cells are placed by position. Without it the terminal is drawn as a line terminal.
  bool addressable = false;
  bool back_color_erase = false;    // bce: erased cells take the current background
  bool auto_margins = false;        // am: writing the last column wraps
  bool eat_newline_glitch = false;  // xenl: ... but only at the next character
  bool linux_console = false;       // TERM names the Linux console

  // Capability strings without parameters (empty: the terminal lacks the control).
  std::string clear_screen;      // clear (also homes the cursor)
  std::string clear_to_eol;      // el
  std::string cursor_invisible;  // civis
  std::string cursor_normal;     // cnorm
  std::string autowrap_off;      // rmam
  std::string autowrap_on;       // smam
  std::string attributes_off;    // sgr0
  std::string grey_on_black;     // setaf 7 and setab 0, when the terminal has 8 colours or more
  std::string save_cursor;       // sc
  std::string restore_cursor;    // rc
  std::string bell;              // bel
  std::string carriage_return;   // cr
  std::string line_down;         // ind: down one line, scrolling (the region) at its bottom
  // The cursor shapes (terminfo's Ss and Se, or the forms above).
  std::string underline_cursor;
  std::string block_cursor;
  std::string default_cursor;
  // xterm's Alt-as-ESC mode: saved and set at the start, restored at the end.
  std::string alt_mode_start;
  std::string alt_mode_end;

  // Parameterised capabilities, kept as the entry has them.
  std::string cup;  // cursor_address
  std::string csr;  // change_scroll_region

  // Writing the last column moves the cursor on at once and nothing turns that off (am without
  // xenl or rmam): the bottom-right cell is then never written, and no scroll region is used.
  bool wraps_at_once() const { return auto_margins && !eat_newline_glitch && autowrap_off.empty(); }
  bool has_scroll_region() const { return !csr.empty() && !wraps_at_once(); }

  // CUP to row, col (from 1); empty without cup.
  std::string CursorTo(int row, int col) const;
  // The scroll region rows top..bottom (from 1); empty without csr.
  std::string Region(int top, int bottom) const;

  // The traits of the terminal TERM names (`term`, may be null).
  static TerminalTraits ForTerm(const char* term);
};

// Removes terminfo padding ($<5>, $<2*/>) from a capability string.
std::string WithoutPadding(std::string_view capability);

}  // namespace torvek::platform
