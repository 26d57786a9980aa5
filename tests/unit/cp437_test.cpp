// Code page 437 glyphs: the table against well-known codes, and the way back from typed text.
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace torvek::platform {
namespace {

// Success for all 255 codes also proves that their glyphs are distinct, since two codes sharing
// one could not both come back.
TEST(Cp437, EveryCodeButZeroRoundTrips) {
  // The counter is an int because a std::uint8_t could never reach 256 and the loop would not end.
  for (int code = 1; code < 256; ++code) {
    const char32_t ch = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_EQ(UnicodeToCp437(ch), std::optional<std::uint8_t>(code))
        << "code " << code << " glyph U+" << std::hex << static_cast<std::uint32_t>(ch);
  }
}

// Code 32 is drawn as a space too, and the round trip above needs U' ' to map back to 32, so 0
// cannot round trip.
TEST(Cp437, ZeroIsABlank) { EXPECT_EQ(Cp437ToUnicode(0), U' '); }

// Pins codes to fixed characters; the round trip alone would still pass if two glyphs were
// swapped.
TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t ch;
  };
  for (const Case& c : {
           Case{0x01, U'\u263A'},                         // ☺
           Case{0x0D, U'\u266A'},                         // ♪
           Case{0x1B, U'\u2190'},                         // ←
           Case{0x1F, U'\u25BC'},                         // ▼
           Case{0x41, U'A'},      Case{0x7F, U'\u2302'},  // ⌂
           Case{0x80, U'\u00C7'},                         // Ç
           Case{0x9E, U'\u20A7'},                         // ₧
           Case{0xA9, U'\u2310'},                         // ⌐
           Case{0xB0, U'\u2591'},                         // ░
           Case{0xC5, U'\u253C'},                         // ┼
           Case{0xCE, U'\u256C'},                         // ╬
           Case{0xDB, U'\u2588'},                         // █
           Case{0xDF, U'\u2580'},                         // ▀
           Case{0xE1, U'\u00DF'},                         // ß
           Case{0xE6, U'\u00B5'},                         // µ
           Case{0xEA, U'\u03A9'},                         // Ω
           Case{0xF9, U'\u2219'},                         // ∙
           Case{0xFA, U'\u00B7'},                         // ·
           Case{0xFD, U'\u00B2'},                         // ²
           Case{0xFE, U'\u25A0'},                         // ■
           Case{0xFF, U'\u00A0'},                         // no-break space
       }) {
    // The cast makes the message print a number, as a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(Cp437ToUnicode(c.code), c.ch) << "code " << int(c.code);
  }
}

// These hold in one direction only: 0xE1 is drawn as U+00DF, yet U+03B2 is also accepted for it.
TEST(Cp437, AlternateSpellingsMapToTheSameCode) {
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // β
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);  // Ω ohm sign
  EXPECT_EQ(UnicodeToCp437(U'\u2208'), 0xEE);  // ∈
  EXPECT_EQ(UnicodeToCp437(U'\u03BC'), 0xE6);  // μ
  EXPECT_EQ(UnicodeToCp437(U'\u25B6'), 0x10);  // ▶
  EXPECT_EQ(UnicodeToCp437(U'\u25C0'), 0x11);  // ◀
}

TEST(Cp437, ControlsAndForeignCharactersHaveNoCode) {
  // Codes 1 to 31 do have glyphs, but they are reached through characters such as U+263A, not
  // through the control characters with the same numbers.
  for (char32_t ch = 0; ch < 0x20; ++ch) EXPECT_EQ(UnicodeToCp437(ch), std::nullopt);
  // Stops before U+00A0, which is the glyph of code 255 and must keep its mapping.
  for (char32_t ch = 0x7F; ch < 0xA0; ++ch) EXPECT_EQ(UnicodeToCp437(ch), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // €
  EXPECT_EQ(UnicodeToCp437(U'\u00E3'), std::nullopt);  // ã
  // Lies above U+FFFF, so a lookup that cut the character to 16 bits would search for U+F600
  // instead.
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\uFFFF'), std::nullopt);
}

}  // namespace
}  // namespace torvek::platform
