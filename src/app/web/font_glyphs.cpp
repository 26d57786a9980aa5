// The glyphs the page's font must have: the Unicode scalar value of every code page 437 code the
// console can show, one "U+XXXX" a line (the form the font subsetter reads), each once (code 0
// is a blank, as code 32 is). Run by node when the site is built (cmake/web.cmake): the font
// served with the page is cut down to exactly these, from the program's own table.
//
//   font_glyphs FILE    writes the list to FILE
#include <cstdint>
#include <cstdio>
#include <set>

#include "platform/cp437.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: font_glyphs FILE\n", stderr);
    return 2;
  }
  std::set<char32_t> glyphs;
  for (int code = 0; code < 256; ++code)
    glyphs.insert(torvek::platform::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  for (const char32_t ch : glyphs) std::fprintf(out, "U+%04X\n", static_cast<unsigned>(ch));
  return std::fclose(out) == 0 ? 0 : 1;
}
