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

// The cursor and editing keys by their virtual keys.
struct NavigationVk {
  WORD vk;
  Navigation key;
};
constexpr NavigationVk kNavigation[] = {
    {VK_UP, Navigation::Up},         {VK_DOWN, Navigation::Down},     {VK_RIGHT, Navigation::Right},
    {VK_LEFT, Navigation::Left},     {VK_HOME, Navigation::Home},     {VK_END, Navigation::End},
    {VK_INSERT, Navigation::Insert}, {VK_DELETE, Navigation::Delete}, {VK_PRIOR, Navigation::PageUp},
    {VK_NEXT, Navigation::PageDown}, {VK_CLEAR, Navigation::Begin},  // keypad 5 without NumLock
};

// The character of a key that Alt's rule (AltKey) tells apart: the letters, the digits, the
// minus and the equals key (VK_OEM_PLUS, whose unshifted character is '='); 0 for any other key.
std::uint8_t AltRuleCharacter(WORD vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<std::uint8_t>(vk);
  if (vk == VK_OEM_MINUS) return '-';
  if (vk == VK_OEM_PLUS) return '=';
  return 0;
}

bool IsModifierOrLock(WORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS: return true;
    default: return false;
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
  const KeyModifiers mods{shift, alt, ctrl};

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
  for (const NavigationVk& nav : kNavigation) {
    if (nav.vk != vk) continue;
    if (alt && !enhanced) return std::nullopt;  // the keypad while Alt and a number are typed
    return NavigationKey(nav.key, mods);
  }
  if (vk >= VK_F1 && vk <= VK_F12) return FunctionKey(vk - VK_F1 + 1, mods);
  if (vk >= VK_F13 && vk <= VK_F24) return PlainKey(KeyKind::Ignored);
  if (alt && IsKeypadDigit(vk)) return std::nullopt;  // Alt and a number on the keypad
  switch (vk) {
    case VK_RETURN:
      if (alt) return PlainKey(KeyKind::Ignored);
      return PlainKey(ctrl ? KeyKind::CtrlJ : KeyKind::Enter);
    case VK_TAB: return TabKey(mods);
    case VK_ESCAPE: return PlainKey(alt ? KeyKind::Ignored : KeyKind::Erase);
    case VK_BACK:
      if (alt) return PlainKey(KeyKind::Ignored);
      if (ctrl) return TextKey(127);  // Ctrl+Backspace gives code 127 on a PC
      return PlainKey(KeyKind::Backspace);
    default: break;
  }
  if (alt && ctrl) return ch != 0 ? std::optional<Key>(PlainKey(KeyKind::Ignored)) : std::nullopt;  // Ctrl+Alt
  if (alt) {
    if (const std::uint8_t key_char = AltRuleCharacter(vk); key_char != 0) return AltKey(key_char);
    return ch != 0 ? std::optional<Key>(PlainKey(KeyKind::Ignored)) : std::nullopt;  // no key without a character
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
