#include "platform/keys.hpp"

#include <array>
#include <cassert>
#include <cstddef>

namespace torvek::platform {

namespace {

// The Ctrl keys, by code. Codes the editor takes as characters (Ctrl+A, D, O, P, Q, S, V..Z)
// are marked Character and keep their code.
constexpr std::array<KeyKind, 32> kControlKeys = {
    KeyKind::Character,   // 0: never used here (byte 0 is the character 254)
    KeyKind::Character,   // 1  Ctrl+A
    KeyKind::WordLeft,    // 2  Ctrl+B
    KeyKind::Break,       // 3  Ctrl+C
    KeyKind::Character,   // 4  Ctrl+D
    KeyKind::EraseToEnd,  // 5  Ctrl+E
    KeyKind::WordRight,   // 6  Ctrl+F
    KeyKind::Bell,        // 7  Ctrl+G
    KeyKind::Backspace,   // 8  Ctrl+H
    KeyKind::Tab,         // 9  Ctrl+I
    KeyKind::CtrlJ,       // 10 Ctrl+J
    KeyKind::Home,        // 11 Ctrl+K
    KeyKind::Bell,        // 12 Ctrl+L
    KeyKind::Enter,       // 13 Ctrl+M
    KeyKind::End,         // 14 Ctrl+N
    KeyKind::Character,   // 15 Ctrl+O
    KeyKind::Character,   // 16 Ctrl+P
    KeyKind::Character,   // 17 Ctrl+Q
    KeyKind::Insert,      // 18 Ctrl+R
    KeyKind::Character,   // 19 Ctrl+S
    KeyKind::KeyLine,     // 20 Ctrl+T
    KeyKind::Erase,       // 21 Ctrl+U
    KeyKind::Character,   // 22 Ctrl+V
    KeyKind::Character,   // 23 Ctrl+W
    KeyKind::Character,   // 24 Ctrl+X
    KeyKind::Character,   // 25 Ctrl+Y
    KeyKind::Character,   // 26 Ctrl+Z
    KeyKind::Erase,       // 27 Escape
    KeyKind::Right,       // 28 Ctrl+Backslash
    KeyKind::Left,        // 29 Ctrl+]
    KeyKind::Bell,        // 30 Ctrl+6
    KeyKind::Bell,        // 31 Ctrl+minus
};

// The cursor and editing keys: alone (or with Shift) and with Ctrl.
struct NavigationMeaning {
  KeyKind plain;
  KeyKind with_ctrl;
};

constexpr std::array<NavigationMeaning, 11> kNavigationMeanings = {{
    {KeyKind::Bell, KeyKind::Ignored},     // Up
    {KeyKind::Bell, KeyKind::Ignored},     // Down
    {KeyKind::Right, KeyKind::WordRight},  // Right
    {KeyKind::Left, KeyKind::WordLeft},    // Left
    {KeyKind::Home, KeyKind::Bell},        // Home
    {KeyKind::End, KeyKind::EraseToEnd},   // End
    {KeyKind::Insert, KeyKind::Ignored},   // Insert
    {KeyKind::Delete, KeyKind::Ignored},   // Delete
    {KeyKind::Bell, KeyKind::Bell},        // Page Up
    {KeyKind::Bell, KeyKind::Bell},        // Page Down
    {KeyKind::Ignored, KeyKind::Ignored},  // Begin (keypad 5)
}};
static_assert(kNavigationMeanings.size() == static_cast<std::size_t>(Navigation::Begin) + 1);

}  // namespace

Key KeyFromByte(std::uint8_t byte) {
  if (byte == 0) return CharacterKey(254);
  if (byte >= 32) return TextKey(byte);
  const KeyKind kind = kControlKeys[byte];
  return kind == KeyKind::Character ? CharacterKey(byte) : PlainKey(kind);
}

Key NavigationKey(Navigation key, KeyModifiers mods) {
  if (mods.alt) return PlainKey(KeyKind::Ignored);
  const NavigationMeaning& m = kNavigationMeanings[static_cast<std::size_t>(key)];
  return PlainKey(mods.ctrl ? m.with_ctrl : m.plain);
}

Key FunctionKey(int n, KeyModifiers mods) {
  assert(n >= 1 && n <= 12);
  if (mods.any()) return PlainKey(KeyKind::Bell);
  return Key{KeyKind::Function, static_cast<std::uint8_t>(n)};
}

Key TabKey(KeyModifiers mods) {
  if (mods.alt || mods.ctrl) return PlainKey(KeyKind::Ignored);
  return PlainKey(mods.shift ? KeyKind::Bell : KeyKind::Tab);
}

Key AltKey(std::uint8_t ch) {
  const bool rings = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                     ch == '=';
  return PlainKey(rings ? KeyKind::Bell : KeyKind::Ignored);
}

}  // namespace torvek::platform
