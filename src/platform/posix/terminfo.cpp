#include "platform/posix/terminfo.hpp"

#include <cstring>

// <term.h> defines a macro for the long name of every capability (bell, clear_screen,
// auto_margins, ...), among them names of TerminalTraits' members. So the traits are built
// here from small functions that ask the loaded entry, and those are defined at the end,
// after the include, where nothing refers to a member any more.

namespace torvek::platform {

namespace {

std::string Str(const char* name);                              // a string capability
bool Flag(const char* name);                                    // a boolean one
int Num(const char* name);                                      // a numeric one
std::string Eval(const std::string& capability, int a, int b);  // tiparm
bool Load(const char* name);                                    // setupterm
void Unload();                                                  // del_curterm

TerminalTraits FromCurrentEntry(const char* entry, bool linux_console) {
  TerminalTraits t;
  t.entry = entry;
  t.linux_console = linux_console;
  t.evaluate = Eval;
  t.cup = Str("cup");
  t.addressable = !t.cup.empty();
  t.bell = Str("bel");
  t.carriage_return = Str("cr");
  t.line_down = Str("ind");
  t.auto_margins = Flag("am");
  t.eat_newline_glitch = Flag("xenl");
  if (!t.addressable) return t;  // a line terminal: none of the rest is ever sent

  t.back_color_erase = Flag("bce");
  t.csr = Str("csr");
  t.clear_screen = Str("clear");
  t.clear_to_eol = Str("el");
  t.cursor_invisible = Str("civis");
  t.cursor_normal = Str("cnorm");
  t.autowrap_off = Str("rmam");
  t.autowrap_on = Str("smam");
  t.attributes_off = Str("sgr0");
  t.save_cursor = Str("sc");
  t.restore_cursor = Str("rc");
  const std::string setaf = Str("setaf");
  const std::string setab = Str("setab");
  if (Num("colors") >= 8 && !setaf.empty() && !setab.empty())
    t.grey_on_black = Eval(setaf, 7, 0) + Eval(setab, 0, 0);  // colour 7 light grey, 0 black

  // DECSCUSR: 4 steady underline, 2 steady block (no emulator has a lower half block), 0 the
  // terminal's own default, the shape its user set up.
  constexpr const char* kDecscusrUnderline = "\x1b[4 q";
  constexpr const char* kDecscusrBlock = "\x1b[2 q";
  constexpr const char* kDecscusrDefault = "\x1b[0 q";
  if (linux_console) {
    t.underline_cursor = "\x1b[?2c";  // console_codes(4): underline
    t.block_cursor = "\x1b[?4c";      // lower half block
    t.default_cursor = "\x1b[?0c";    // the console's default
  } else if (const std::string ss = Str("Ss"); !ss.empty()) {
    t.underline_cursor = Eval(ss, 4, 0);
    t.block_cursor = Eval(ss, 2, 0);
    // The shape the cursor had before the run cannot be asked for; the terminal's own default
    // is the nearest. Where Ss is DECSCUSR that is DECSCUSR 0: Se of xterm's and tmux's entries
    // is a steady block, which would replace a user's blinking bar. Elsewhere the entry's Se.
    if (t.block_cursor == kDecscusrBlock) t.default_cursor = kDecscusrDefault;
    else t.default_cursor = Str("Se");
    if (t.default_cursor.empty()) t.default_cursor = Eval(ss, 0, 0);
  } else {
    t.underline_cursor = kDecscusrUnderline;
    t.block_cursor = kDecscusrBlock;
    t.default_cursor = kDecscusrDefault;
  }
  t.alt_mode_start = "\x1b[?1036s\x1b[?1036h";  // XTSAVE, DECSET metaSendsEscape
  t.alt_mode_end = "\x1b[?1036r";               // XTRESTORE
  return t;
}

}  // namespace

TerminalTraits TerminfoTraits(const char* term) {
  if (term == nullptr || *term == '\0') return TerminalTraits{};
  const char* entry = term;
  if (!Load(entry)) {
    entry = "vt100";
    if (!Load(entry)) return TerminalTraits{};
  }
  TerminalTraits traits = FromCurrentEntry(entry, std::strncmp(term, "linux", 5) == 0);
  Unload();
  return traits;
}

}  // namespace torvek::platform

#include <term.h>

namespace torvek::platform {
namespace {

// tigetstr answers nullptr for a capability the entry lacks and (char*)-1 for a name that is no
// string capability in it (an extended name like Ss unknown to the entry): both mean absent.
std::string Str(const char* name) {
  const char* value = ::tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

bool Flag(const char* name) { return ::tigetflag(const_cast<char*>(name)) > 0; }

int Num(const char* name) { return ::tigetnum(const_cast<char*>(name)); }

std::string Eval(const std::string& capability, int a, int b) {
  if (capability.empty()) return {};
  const char* out = ::tiparm(capability.c_str(), a, b);
  return out == nullptr ? std::string{} : WithoutPadding(out);
}

bool Load(const char* name) {
  int status = 0;
  // An fd of -1 only loads the entry: nothing is written, and the size is not asked.
  return ::setupterm(const_cast<char*>(name), -1, &status) == 0 && status == 1;  // 0 is OK
}

void Unload() {
  ::del_curterm(cur_term);
  cur_term = nullptr;
}

}  // namespace
}  // namespace torvek::platform
