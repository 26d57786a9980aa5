#include "platform/web/xterm_traits.hpp"

#include <cassert>
#include <string>
#include <string_view>

namespace torvek::platform {

namespace {

// The two parameterised capabilities of xterm-256color, cup "\E[%i%p1%d;%p2%dH" (CUP, ECMA-48)
// and csr "\E[%i%p1%d;%p2%dr" (DECSTBM): both parameters one up (%i), in decimal, then the
// final byte. No other form reaches this evaluator.
std::string EvaluateXterm(const std::string& capability, int a, int b) {
  [[maybe_unused]] constexpr std::string_view kForm = "\x1b[%i%p1%d;%p2%d";
  assert(capability.size() == kForm.size() + 1 && capability.starts_with(kForm));
  return "\x1b[" + std::to_string(a + 1) + ";" + std::to_string(b + 1) + capability.back();
}

}  // namespace

TerminalTraits XtermTraits() {
  TerminalTraits t;
  t.entry = "xterm-256color";
  t.cup = "\x1b[%i%p1%d;%p2%dH";
  t.csr = "\x1b[%i%p1%d;%p2%dr";
  t.evaluate = EvaluateXterm;
  t.addressable = true;
  t.back_color_erase = true;    // bce
  t.auto_margins = true;        // am
  t.eat_newline_glitch = true;  // xenl
  t.bell = "\a";
  t.carriage_return = "\r";
  t.line_down = "\n";  // ind
  t.clear_screen = "\x1b[H\x1b[2J";
  t.clear_to_eol = "\x1b[K";
  t.cursor_invisible = "\x1b[?25l";
  t.cursor_normal = "\x1b[?12l\x1b[?25h";
  t.autowrap_off = "\x1b[?7l";
  t.autowrap_on = "\x1b[?7h";
  t.attributes_off = "\x1b(B\x1b[m";
  t.grey_on_black = "\x1b[37m\x1b[40m";  // setaf 7, setab 0 (256 colours)
  t.save_cursor =
      "\x1b"
      "7";
  t.restore_cursor =
      "\x1b"
      "8";
  // Ss, "\E[%p1%d q" (DECSCUSR), with 4 and 2; then with 0, the terminal's own default shape
  // (see the header: not the entry's Se).
  t.underline_cursor = "\x1b[4 q";  // steady underline
  t.block_cursor = "\x1b[2 q";      // steady block
  t.default_cursor = "\x1b[0 q";    // the shape the page's terminal started with
  t.alt_mode_start = "\x1b[?1036s\x1b[?1036h";
  t.alt_mode_end = "\x1b[?1036r";
  return t;
}

}  // namespace torvek::platform
