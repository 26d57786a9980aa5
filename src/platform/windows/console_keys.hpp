// The editor's keys from Windows console input records.
//
// ConsoleKey owns what a console key event means: the virtual key with the state of Shift, Ctrl
// and Alt for the cursor, editing and function keys, the character the console made of the key
// (in UTF-16, whatever the input code page) for everything else, mapped to code page 437.
// It reads one press: the caller repeats it wRepeatCount times.
//
// - The cursor and editing keys, the function keys, Tab and Alt with a letter, digit, minus or
//   equals mean what keys.hpp says they mean (NavigationKey, FunctionKey, TabKey, AltKey), as
//   for every source of keys: Shift with a cursor key is the same key, Ctrl changes Left/Right to
//   the word moves, End to erase-to-end, Home, Page Up and Page Down to keys that ring; Alt with
//   any of them is a key the editor ignores. F1..F12 unmodified are the function keys; with
//   Shift, Ctrl or Alt they ring. Shift+Tab rings.
// - Ctrl with a key gives its control code as the keyboard makes it (Ctrl+C 3: the break; Ctrl+M
//   and Ctrl+Enter are Enter and Ctrl+J as on a PC; Ctrl+2 gives code 0 and rings), read as a
//   redirected input's byte is (KeyFromByte). Ctrl+Break, should it come as a record, is the
//   break too.
// - Alt with a letter, a digit, minus or equals rings (by the key, whatever Shift does to it);
//   with any other key that gives a character it is ignored. AltGr,
//   which Windows reports as right Alt with left Ctrl, with a key that gives a character is that
//   character, as are the characters of dead keys (the console delivers the composed one; the
//   dead key's own press gives no character and no key). A character typed as Alt and a number
//   on the keypad arrives when Alt is released, and is that character; the keypad presses while
//   Alt is held are no keys.
// - Code 253 is the ignored key. A character that code page 437 lacks, shift, lock and Windows
//   keys alone, key releases and dead keys are no key at all (they do not answer the end prompt).
#pragma once

#include <windows.h>

#include <optional>

#include "platform/keys.hpp"

namespace torvek::platform {

// The key of one press of `event`, or std::nullopt when it is no key at all.
std::optional<Key> ConsoleKey(const KEY_EVENT_RECORD& event);

}  // namespace torvek::platform
