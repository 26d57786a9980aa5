// Code page 437: the PC glyphs of the console's 256 character codes.
//
// The table is our own: the C library's and iconv's IBM437 tables map 1..31 and 127 to control
// characters, while the console shows glyphs for them (1 is a smiling face, 127 a house).
// Code 0 is a blank. Typed UTF-8 text maps back through the same table, plus a few alternates
// the Linux console also accepts for the same glyphs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torvek::platform {

// The Unicode scalar value of the glyph for `code`.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code whose glyph is `ch`, or std::nullopt when code page 437 has none. ASCII maps to itself
// for 32..126; control characters have no code here (they arrive as keys, not as text).
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// Appends the UTF-8 form of the scalar value `ch` (below U+110000) to `out`.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace torvek::platform
