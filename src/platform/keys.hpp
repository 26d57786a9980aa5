// Keys as the line editor sees them, and what the keys of a PC keyboard mean to it.
//
// Owns the logical key set of the editor and the meanings every key source shares, each written
// once here: a byte or control code 1..31 read as the Ctrl key with that code (KeyFromByte); the
// cursor and editing keys with Shift, Ctrl and Alt (NavigationKey); the function keys
// (FunctionKey); Tab with its modifiers (TabKey); Alt with a printable key (AltKey). The terminal
// decoder (key_decoder.cpp) finds these keys in the escape sequences terminals send (the page's
// terminal among them), the Windows console keys (windows/console_keys.cpp) in its input
// records; a redirected standard input is read through KeyFromByte alone.
#pragma once

#include <cstdint>

namespace torvek::platform {

enum class KeyKind : std::uint8_t {
  Character,   // `code` is the character, 1..255 (code page 437); 253 never arrives as one
  Enter,       // Enter, Ctrl+M
  Backspace,   // Backspace, Ctrl+H
  Delete,      // Delete
  Left,        // Left arrow, Ctrl+]
  Right,       // Right arrow, Ctrl+Backslash
  WordLeft,    // Ctrl+Left arrow, Ctrl+B
  WordRight,   // Ctrl+Right arrow, Ctrl+F
  Home,        // Home, Ctrl+K
  End,         // End, Ctrl+N
  EraseToEnd,  // Ctrl+End, Ctrl+E
  Erase,       // Escape, Ctrl+U
  Tab,         // Tab, Ctrl+I
  Insert,      // Insert, Ctrl+R
  KeyLine,     // Ctrl+T: show or hide the function-key line
  Break,       // Ctrl+C, Ctrl+Break
  CtrlJ,       // Ctrl+J: nothing, but insert mode goes off
  Function,    // F1..F12 unmodified; `code` is 1..12
  Bell,        // keys that only ring the bell (Up, Down, PgUp, Alt+letter, Ctrl+G, ...)
  Ignored,     // keys that do nothing at all (code 253, unknown keys)
  // No key: the screen changed under the editor while it waited (a new window size, or the
  // terminal given back after a stop). The editor lays its line out again and waits on.
  ScreenChanged,
};

struct Key {
  KeyKind kind = KeyKind::Ignored;
  std::uint8_t code = 0;  // the character for Character, the number for Function, else 0

  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key CharacterKey(std::uint8_t code) { return Key{KeyKind::Character, code}; }
constexpr Key PlainKey(KeyKind kind) { return Key{kind, 0}; }

// Whether a character code can stand in an answer: every code but 0 (the string end of the
// answer's storage) and 253, which no keyboard delivers as a character, wherever it comes from.
constexpr bool IsAnswerCode(std::uint8_t code) { return code != 0 && code != 253; }

// The key of a character code that arrived as one (a byte of the input, a terminal's text; the
// glyphs of codes 1..31 typed as text are characters, not the Ctrl keys with those codes): the
// character, or for code 253 a key that does nothing.
constexpr Key TextKey(std::uint8_t code) { return code == 253 ? PlainKey(KeyKind::Ignored) : CharacterKey(code); }

// The key for one byte of a redirected standard input, which is also what a terminal's plain
// control bytes mean: 1..31 are the Ctrl keys with those codes (13 Enter, 8 Backspace, 9 Tab,
// 27 Escape, 3 the break, 10 Ctrl+J; 7, 12, 30 and 31 ring), 32..255 are characters except 253,
// which is ignored, and 0 is the character 254.
Key KeyFromByte(std::uint8_t byte);

// The modifier keys held with a key. A PC has no Meta; terminals that send one mean a second Alt.
struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;

  bool any() const { return shift || alt || ctrl; }
};

// The cursor and editing keys of a PC keyboard (Begin: the keypad's 5 without NumLock).
enum class Navigation : std::uint8_t { Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown, Begin };

// A cursor or editing key as a PC keyboard gives it: Shift with it is the same key; Ctrl makes
// Left and Right the word moves and End the erase to the end, and Home, Page Up and Page Down
// keys that ring (Ctrl with Up, Down, Insert or Delete is a key the editor ignores); Alt with any
// of them is a key the editor ignores. Alone: Up, Down, Page Up and Page Down ring.
Key NavigationKey(Navigation key, KeyModifiers mods);

// F1..F12 (`n`): unmodified they are function keys; with Shift, Ctrl or Alt they ring.
Key FunctionKey(int n, KeyModifiers mods);

// Tab: alone the tab; with Shift it rings; with Ctrl or Alt it is a key the editor ignores.
Key TabKey(KeyModifiers mods);

// Alt with the key whose ASCII character is `ch` (a letter of either case, a digit, '-', '=',
// punctuation, DEL for Backspace): with a letter, a digit, minus or equals it rings, with any
// other key it is a key the editor ignores.
Key AltKey(std::uint8_t ch);

}  // namespace torvek::platform
