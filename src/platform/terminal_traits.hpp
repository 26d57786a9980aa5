// What a terminal can do, and the bytes of each control it has.
//
// TerminalTraits owns the capability strings torvek sends, as a terminfo entry gives them: read
// from the terminfo database on a POSIX system (posix/terminfo.hpp, TerminfoTraits), written out
// for the page's xterm (web/xterm_traits.hpp). A capability the terminal lacks is an empty string
// and is never sent. The two with parameters (cup, csr) are kept as the entry has them and turned
// into bytes by the evaluator of whoever made the traits (terminfo's tiparm, or the page's own
// for its xterm's two forms); padding ($<n>) is removed from every string: it paced hardware
// terminals at low line speeds, and a delay in the output stream would only slow a terminal
// emulator down.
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
  // Turns a parameterised capability and its two parameters (counted from 0, as terminfo counts)
  // into its bytes, padding removed; nullptr when the traits have no parameterised capability.
  using Evaluator = std::string (*)(const std::string& capability, int a, int b);
  Evaluator evaluate = nullptr;

  // Writing the last column moves the cursor on at once and nothing turns that off (am without
  // xenl or rmam): the bottom-right cell is then never written, and no scroll region is used.
  bool wraps_at_once() const { return auto_margins && !eat_newline_glitch && autowrap_off.empty(); }
  bool has_scroll_region() const { return !csr.empty() && !wraps_at_once(); }

  // CUP to row, col (from 1); empty without cup.
  std::string CursorTo(int row, int col) const { return Evaluate(cup, row - 1, col - 1); }
  // The scroll region rows top..bottom (from 1); empty without csr.
  std::string Region(int top, int bottom) const { return Evaluate(csr, top - 1, bottom - 1); }

 private:
  std::string Evaluate(const std::string& capability, int a, int b) const {
    return capability.empty() || evaluate == nullptr ? std::string{} : evaluate(capability, a, b);
  }
};

// Removes terminfo padding ($<5>, $<2*/>) from a capability string.
std::string WithoutPadding(std::string_view capability);

}  // namespace torvek::platform
