// Code page 437 to Unicode and back.
//
// Forward: one table of 256 scalar values, indexed by code. Code 0 is a blank cell, so it reads
// as U+0020; every other code has a glyph of its own, distinct from all others.
// Backward: the same pairs sorted by scalar value at compile time, searched by bisection, plus a
// few alternates for glyphs that Unicode encodes twice. Neither direction allocates.
#include "platform/cp437.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace torvek::platform {

namespace {

// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00: blank, then the glyphs the console shows for the control codes
    U'\u0020', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10: ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20..0x7E: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70..0x7E ASCII, 0x7F ⌂ (house)
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 0x80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0: ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0: └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0: ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ and the no-break space
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

struct Entry {
  char32_t ch;
  std::uint8_t code;
};

// Second spellings of glyphs the table already holds: Greek beta for the sharp s, the ohm sign
// for omega, the element-of sign for epsilon, Greek mu for the micro sign, and the triangles that
// newer fonts draw for the pointers. Typed text may use either.
constexpr std::array<Entry, 6> kAlternates = {{
    {U'\u03B2', 0xE1},  // β
    {U'\u2126', 0xEA},  // Ω ohm sign
    {U'\u2208', 0xEE},  // ∈
    {U'\u03BC', 0xE6},  // μ Greek small mu
    {U'\u25B6', 0x10},  // ▶
    {U'\u25C0', 0x11},  // ◀
}};

// Codes 1..31 and 127..255 (the codes whose glyph is not their own ASCII character) and the
// alternates, by scalar value. ASCII 32..126 is handled before the search.
constexpr std::size_t kReverseSize = 31 + 129 + kAlternates.size();

constexpr std::array<Entry, kReverseSize> MakeReverse() {
  std::array<Entry, kReverseSize> table{};
  std::size_t n = 0;
  for (int code = 1; code < 256; ++code) {
    if (code >= 32 && code <= 126) continue;
    table[n++] = Entry{kGlyphs[code], static_cast<std::uint8_t>(code)};
  }
  for (const Entry& e : kAlternates) table[n++] = e;
  std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.ch < b.ch; });
  return table;
}

constexpr std::array<Entry, kReverseSize> kReverse = MakeReverse();

// Every glyph is above the ASCII and C1 ranges and appears once: the search is unambiguous and
// the forward and backward tables agree.
constexpr bool ReverseIsUsable() {
  if (kReverse[0].ch < 0xA0) return false;
  for (std::size_t i = 1; i < kReverse.size(); ++i) {
    if (kReverse[i - 1].ch >= kReverse[i].ch) return false;
  }
  return true;
}
static_assert(ReverseIsUsable(), "code page 437 glyphs must be distinct and outside ASCII/C1");

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= 0x20 && ch <= 0x7E) return static_cast<std::uint8_t>(ch);
  const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                                   [](const Entry& e, char32_t c) { return e.ch < c; });
  if (it == kReverse.end() || it->ch != ch) return std::nullopt;
  return it->code;
}

void AppendUtf8(std::string& out, char32_t ch) {
  // RFC 3629: 1 to 4 bytes, the lead byte's high bits giving the length.
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace torvek::platform
