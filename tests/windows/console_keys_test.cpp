// The editor's keys from console key records: the records a Windows console delivers for each
// key (virtual key, character, control state) against the key the editor must see.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/console_keys.hpp"

namespace torvek::platform {
namespace {

// Runs a table of single console key records through ConsoleKey and compares each result with the
// key the editor must get. A row goes from kPresses through the parameter generator to the test
// body, where Record turns it into the Windows structure that ConsoleKey takes. No console is
// opened, so the rows fix the translation alone. Rows are filled in by position, so the order of
// the fields here is part of the table's format.
struct Press {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  WORD vk;
  // Zero where the key delivers no character. With Ctrl it is usually the control code, such as
  // 0x14 for Ctrl+T, but Ctrl+2 comes with 0.
  wchar_t ch;
  DWORD state;
  // An empty value differs from KeyKind::Ignored, which is a key: the euro sign expects the
  // former, U+00B2 (code 253 in code page 437) the latter.
  std::optional<Key> key;  // std::nullopt: no key at all
  // Last and defaulted, so that only rows for a release need to give it.
  bool down = true;
};

KEY_EVENT_RECORD Record(const Press& p) {
  // The braces zero what is not set below; the scan code stays 0, so no expected key may depend on
  // it.
  KEY_EVENT_RECORD r{};
  r.bKeyDown = p.down ? TRUE : FALSE;
  r.wRepeatCount = 1;
  r.wVirtualKeyCode = p.vk;
  r.uChar.UnicodeChar = p.ch;
  r.dwControlKeyState = p.state;
  return r;
}

constexpr DWORD kLCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kLAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt plus left Ctrl, so the character has to decide: with this
// state L'@' gives '@', while 0x01 on the A key gives Ignored.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
constexpr DWORD kShift = SHIFT_PRESSED;
// Tells the separate cursor keys from the keypad's. With Alt held it matters: End without it gives
// no key, as part of an Alt number, but Left with it gives Ignored.
constexpr DWORD kExt = ENHANCED_KEY;

// For keys that are fully told by their kind; characters and function keys carry a value too and
// are built otherwise.
Key K(KeyKind kind) { return PlainKey(kind); }

// Neighbouring rows often differ in one field, which shows what decides: VK_RETURN gives Enter
// with L'\r', CtrlJ with Ctrl and L'\n', and Ignored with Alt.
const Press kPresses[] = {
    // Characters, in code page 437 whatever the console's code page.
    {"Digit", '1', L'1', 0, CharacterKey('1')},
    {"ShiftedLetter", 'A', L'A', kShift, CharacterKey('A')},
    {"UmlautFromAGermanLayout", VK_OEM_3, L'\u00F6', 0, CharacterKey(0x94)},
    {"AltGrAtSign", 'Q', L'@', kAltGr, CharacterKey('@')},
    {"AltGrEuroSignIsNotInTheCodePage", 'E', L'\u20AC', kAltGr, std::nullopt},
    {"DeadKeyPressGivesNothing", VK_OEM_6, 0, 0, std::nullopt},
    {"ComposedCharacterAfterADeadKey", 'E', L'\u00EA', 0, CharacterKey(0x88)},
    {"Code253IsIgnored", VK_OEM_5, L'\u00B2', 0, K(KeyKind::Ignored)},
    {"AltNumberArrivesWithAltsRelease", VK_MENU, L'\u00E9', 0, CharacterKey(0x82), false},
    {"KeypadDigitWhileAltIsHeld", VK_NUMPAD1, 0, kLAlt, std::nullopt},
    {"KeypadEndWhileAltIsHeld", VK_END, 0, kLAlt, std::nullopt},
    {"OtherReleasesAreNoKeys", 'A', L'a', 0, std::nullopt, false},
    // Modifiers and locks alone are no key press.
    {"ShiftAlone", VK_SHIFT, 0, kShift, std::nullopt},
    {"ControlAlone", VK_CONTROL, 0, kLCtrl, std::nullopt},
    {"AltAlone", VK_MENU, 0, kLAlt, std::nullopt},
    {"CapsLock", VK_CAPITAL, 0, 0, std::nullopt},
    // The editing keys.
    {"Enter", VK_RETURN, L'\r', 0, K(KeyKind::Enter)},
    {"KeypadEnter", VK_RETURN, L'\r', kExt, K(KeyKind::Enter)},
    {"CtrlEnterIsCtrlJ", VK_RETURN, L'\n', kLCtrl, K(KeyKind::CtrlJ)},
    {"AltEnterIsIgnored", VK_RETURN, L'\r', kLAlt, K(KeyKind::Ignored)},
    {"Backspace", VK_BACK, L'\b', 0, K(KeyKind::Backspace)},
    {"CtrlBackspaceIsCode127", VK_BACK, 0x7F, kLCtrl, CharacterKey(127)},
    {"Tab", VK_TAB, L'\t', 0, K(KeyKind::Tab)},
    {"ShiftTabRings", VK_TAB, L'\t', kShift, K(KeyKind::Bell)},
    {"Escape", VK_ESCAPE, 0x1B, 0, K(KeyKind::Erase)},
    {"Insert", VK_INSERT, 0, kExt, K(KeyKind::Insert)},
    {"Delete", VK_DELETE, 0, kExt, K(KeyKind::Delete)},
    {"Home", VK_HOME, 0, kExt, K(KeyKind::Home)},
    {"KeypadHomeWithoutNumLock", VK_HOME, 0, 0, K(KeyKind::Home)},
    {"End", VK_END, 0, kExt, K(KeyKind::End)},
    {"ShiftEndIsEnd", VK_END, 0, kExt | kShift, K(KeyKind::End)},
    {"CtrlEndErasesToTheEnd", VK_END, 0, kExt | kLCtrl, K(KeyKind::EraseToEnd)},
    {"CtrlHomeRings", VK_HOME, 0, kExt | kLCtrl, K(KeyKind::Bell)},
    {"Left", VK_LEFT, 0, kExt, K(KeyKind::Left)},
    {"Right", VK_RIGHT, 0, kExt, K(KeyKind::Right)},
    {"CtrlLeft", VK_LEFT, 0, kExt | kLCtrl, K(KeyKind::WordLeft)},
    {"RightCtrlRight", VK_RIGHT, 0, kExt | RIGHT_CTRL_PRESSED, K(KeyKind::WordRight)},
    {"AltLeftIsIgnored", VK_LEFT, 0, kExt | kLAlt, K(KeyKind::Ignored)},
    {"UpRings", VK_UP, 0, kExt, K(KeyKind::Bell)},
    {"PageDownRings", VK_NEXT, 0, kExt, K(KeyKind::Bell)},
    {"CtrlPageUpRings", VK_PRIOR, 0, kExt | kLCtrl, K(KeyKind::Bell)},
    {"F1", VK_F1, 0, 0, Key{KeyKind::Function, 1}},
    {"F12", VK_F12, 0, 0, Key{KeyKind::Function, 12}},
    {"ShiftF3Rings", VK_F3, 0, kShift, K(KeyKind::Bell)},
    {"AltF4Rings", VK_F4, 0, kLAlt, K(KeyKind::Bell)},
    // Ctrl with a key: its control code, read as a redirected input's byte.
    {"CtrlCIsTheBreak", 'C', 0x03, kLCtrl, K(KeyKind::Break)},
    {"CtrlBreakRecord", VK_CANCEL, 0x03, kLCtrl, K(KeyKind::Break)},
    {"CtrlTShowsTheKeyLine", 'T', 0x14, kLCtrl, K(KeyKind::KeyLine)},
    {"CtrlAIsACharacter", 'A', 0x01, kLCtrl, CharacterKey(1)},
    {"CtrlRIsInsert", 'R', 0x12, kLCtrl, K(KeyKind::Insert)},
    {"CtrlBracketIsLeft", VK_OEM_6, 0x1D, kLCtrl, K(KeyKind::Left)},
    {"CtrlTwoRings", '2', 0, kLCtrl | kShift, K(KeyKind::Bell)},
    {"CtrlSixRings", '6', 0x1E, kLCtrl | kShift, K(KeyKind::Bell)},
    {"CtrlCommaIsIgnored", VK_OEM_COMMA, 0, kLCtrl, K(KeyKind::Ignored)},
    // Alt with a letter, a digit, minus or equals rings; with another key it is ignored.
    {"AltA", 'A', L'a', kLAlt, K(KeyKind::Bell)},
    {"AltSeven", '7', L'7', kLAlt, K(KeyKind::Bell)},
    {"AltMinus", VK_OEM_MINUS, L'-', kLAlt, K(KeyKind::Bell)},
    {"AltEquals", VK_OEM_PLUS, L'=', kLAlt, K(KeyKind::Bell)},
    {"AltComma", VK_OEM_COMMA, L',', kLAlt, K(KeyKind::Ignored)},
    {"CtrlAltLetterIsIgnored", 'A', 0x01, kAltGr, K(KeyKind::Ignored)},
};

class Presses : public ::testing::TestWithParam<Press> {};

TEST_P(Presses, GiveTheEditorsKey) {
  const Press& p = GetParam();
  // Two empty values compare equal and an empty one never equals a key, so rows expecting no key
  // need no separate check.
  EXPECT_EQ(ConsoleKey(Record(p)), p.key);
}

// Names each case after its row instead of its index, as in
// Table/Presses.GiveTheEditorsKey/CtrlLeft, so inserting a row renames no other test.
INSTANTIATE_TEST_SUITE_P(Table, Presses, ::testing::ValuesIn(kPresses),
                         [](const ::testing::TestParamInfo<Press>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvek::platform
