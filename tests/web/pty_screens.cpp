// The screens a terminal shows for a dialogue: the reference the browser tests compare the page
// with, cell by cell.
//
// Usage: web_pty_screens HEX...  Starts torvek in a pseudo-terminal (80 x 25, xterm-256color,
// read through libvterm, as the terminal tests do), waits until it waits for a key, then types
// each argument (the bytes, in hexadecimal, that a terminal sends for the keys of one step) and
// waits again; prints a JSON array with the screen after the start and after each step. A step
// after which the program has ended shows the screen it left. Each screen: "rows", 25 arrays of
// 80 glyphs; "grey", 25 strings of 80 "1" (light grey on black) or "0"; the cursor ("row", "col",
// from 1; "visible"; "shape", 1 block, 2 underline, 0 not set); "bells" so far; "exited".
// web_pty_screens --cp437 prints the glyphs of the codes 0 to 255 instead, as a JSON array.
#include <poll.h>

#include <cstdio>
#include <string>

#include "platform/cp437.hpp"
#include "pty_terminal.hpp"

namespace {

using torvek::testing::PtyTerminal;
using torvek::testing::VirtualTerminal;

std::string FromHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
}

std::string ScreenJson(const PtyTerminal& t) {
  const VirtualTerminal& vt = t.screen();
  std::string out = "{\"rows\":[";
  for (int r = 1; r <= vt.rows(); ++r) {
    out += r > 1 ? ",[" : "[";
    for (int c = 1; c <= vt.cols(); ++c) {
      std::string glyph;
      torvek::platform::AppendUtf8(glyph, vt.glyph(r, c));
      if (c > 1) out += ',';
      AppendJsonString(out, glyph);
    }
    out += ']';
  }
  out += "],\"grey\":[";
  for (int r = 1; r <= vt.rows(); ++r) {
    std::string flags;
    for (int c = 1; c <= vt.cols(); ++c) flags += vt.grey_on_black(r, c) ? '1' : '0';
    if (r > 1) out += ',';
    AppendJsonString(out, flags);
  }
  out += "],\"row\":" + std::to_string(vt.cursor_row()) + ",\"col\":" + std::to_string(vt.cursor_col());
  out += std::string(",\"visible\":") + (vt.cursor_visible() ? "true" : "false");
  out += ",\"shape\":" + std::to_string(vt.cursor_shape()) + ",\"bells\":" + std::to_string(vt.bells());
  out += std::string(",\"exited\":") + (t.exited() ? "true" : "false") + "}";
  return out;
}

// Until the program waits for a key having read every byte typed, or has ended. A lone ESC is
// waited for by the program too (for the rest of a sequence), so the look starts only after
// that wait is over; what the program wrote is then read to the end.
bool Settle(PtyTerminal& t) {
  ::poll(nullptr, 0, 100);
  const bool settled = t.wait_until([&] { return t.exited() || t.blocked_on_input(); });
  t.wait_until([] { return false; }, std::chrono::milliseconds(50));
  return settled;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--cp437") {
    std::string out = "[";
    for (int code = 0; code < 256; ++code) {
      std::string glyph;
      torvek::platform::AppendUtf8(glyph, torvek::platform::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
      if (code > 0) out += ',';
      AppendJsonString(out, glyph);
    }
    std::fputs((out + "]\n").c_str(), stdout);
    return 0;
  }
  PtyTerminal t;
  std::string out = "[";
  bool settled = Settle(t);
  out += ScreenJson(t);
  for (int i = 1; i < argc && settled; ++i) {
    t.type(FromHex(argv[i]));
    settled = Settle(t);
    out += "," + ScreenJson(t);
  }
  out += "]\n";
  std::fputs(out.c_str(), stdout);
  if (!settled) {
    std::fputs("web_pty_screens: the program neither waited for a key nor ended\n", stderr);
    return 1;
  }
  return 0;
}
