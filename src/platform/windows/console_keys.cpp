#include "platform/windows/console_keys.hpp"

#include "platform/cp437.hpp"

namespace torvek::platform {

namespace {

constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

// The code page 437 character of a UTF-16 unit, as a typed character key; none for a character
// the code page lacks (a surrogate half among them: nothing outside the BMP is in it).
std::optional<Key> TextOf(wchar_t ch) {
  const auto code = UnicodeToCp437(static_cast<char32_t>(ch));
  if (!code) return std::nullopt;
  return TextKey(*code);
}

// The cursor and editing keys: the key alone (or with Shift) and with Ctrl.
struct NavMeaning {
  WORD vk;
  KeyKind plain;
  KeyKind with_ctrl;
};
constexpr NavMeaning kNavigation[] = {
    {VK_UP, KeyKind::Bell, KeyKind::Ignored},         {VK_DOWN, KeyKind::Bell, KeyKind::Ignored},
    {VK_RIGHT, KeyKind::Right, KeyKind::WordRight},   {VK_LEFT, KeyKind::Left, KeyKind::WordLeft},
    {VK_HOME, KeyKind::Home, KeyKind::Bell},          {VK_END, KeyKind::End, KeyKind::EraseToEnd},
    {VK_INSERT, KeyKind::Insert, KeyKind::Ignored},   {VK_DELETE, KeyKind::Delete, KeyKind::Ignored},
    {VK_PRIOR, KeyKind::Bell, KeyKind::Bell},         {VK_NEXT, KeyKind::Bell, KeyKind::Bell},
    {VK_CLEAR, KeyKind::Ignored, KeyKind::Ignored},  // keypad 5 without NumLock
};

bool IsModifierOrLock(WORD vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
    case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
      return true;
    default:
      return false;
  }
}

bool IsKeypadDigit(WORD vk) { return vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9; }

}  // namespace

std::optional<Key> ConsoleKey(const KEY_EVENT_RECORD& event) {
  const WORD vk = event.wVirtualKeyCode;
  const wchar_t ch = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  const bool ctrl = (state & kCtrl) != 0;
  const bool alt = (state & kAlt) != 0;
  const bool shift = (state & SHIFT_PRESSED) != 0;
  const bool enhanced = (state & ENHANCED_KEY) != 0;

  // A release is no key, but for Alt's release after Alt and a number on the keypad: it carries
  // the character so typed.
  if (!event.bKeyDown) {
    if (vk == VK_MENU && ch != 0) return TextOf(ch);
    return std::nullopt;
  }
  if (IsModifierOrLock(vk)) return std::nullopt;
  // AltGr (right Alt with left Ctrl, as Windows reports it) and a key that gives a character.
  if (ctrl && alt && ch >= 32) return TextOf(ch);

  if (vk == VK_CANCEL) return PlainKey(KeyKind::Break);  // Ctrl+Break
  for (const NavMeaning& nav : kNavigation) {
    if (nav.vk != vk) continue;
    if (alt && !enhanced) return std::nullopt;  // the keypad while Alt and a number are typed
    if (alt) return PlainKey(KeyKind::Ignored);
    return PlainKey(ctrl ? nav.with_ctrl : nav.plain);
  }
  if (vk >= VK_F1 && vk <= VK_F12) {
    if (shift || ctrl || alt) return PlainKey(KeyKind::Bell);
    return Key{KeyKind::Function, static_cast<std::uint8_t>(vk - VK_F1 + 1)};
  }
  if (vk >= VK_F13 && vk <= VK_F24) return PlainKey(KeyKind::Ignored);
  if (alt && IsKeypadDigit(vk)) return std::nullopt;  // Alt and a number on the keypad
  switch (vk) {
    case VK_RETURN:
      if (alt) return PlainKey(KeyKind::Ignored);
      return PlainKey(ctrl ? KeyKind::CtrlJ : KeyKind::Enter);
    case VK_TAB:
      if (alt || ctrl) return PlainKey(KeyKind::Ignored);
      return PlainKey(shift ? KeyKind::Bell : KeyKind::Tab);
    case VK_ESCAPE:
      return PlainKey(alt ? KeyKind::Ignored : KeyKind::Erase);
    case VK_BACK:
      if (alt) return PlainKey(KeyKind::Ignored);
      if (ctrl) return TextKey(127);  // Ctrl+Backspace gives code 127 on a PC
      return PlainKey(KeyKind::Backspace);
    default:
      break;
  }
  if (alt && ctrl) return ch != 0 ? std::optional<Key>(PlainKey(KeyKind::Ignored)) : std::nullopt;  // Ctrl+Alt
  if (alt) {
    const bool rings = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_OEM_MINUS || vk == VK_OEM_PLUS;
    if (rings) return PlainKey(KeyKind::Bell);
    return ch != 0 ? std::optional<Key>(PlainKey(KeyKind::Ignored)) : std::nullopt;
  }
  if (ctrl) {
    if (ch >= 1 && ch < 32) return KeyFromByte(static_cast<std::uint8_t>(ch));
    if (ch == 0 && vk == '2') return PlainKey(KeyKind::Bell);  // Ctrl+2: code 0
    if (ch == 0) return PlainKey(KeyKind::Ignored);
    return TextOf(ch);
  }
  if (ch == 0) return std::nullopt;  // a dead key, or a key that gives no character
  if (ch < 32) return KeyFromByte(static_cast<std::uint8_t>(ch));
  return TextOf(ch);
}

}  // namespace torvek::platform
