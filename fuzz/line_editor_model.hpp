// A small model of the line editor, shared by the editor's fuzz target and the whole-run one.
// It follows the editor's key table on the keys as EditLine takes them: Place() when nothing is
// waiting (the pending group is placed), Take(key) for each key, InputEnds() when a redirected
// input ends. It keeps the line, the cursor, the insert mode, the bells rung and how the answer
// ended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keys.hpp"

namespace torvek::fuzz_model {

// The editor as its key table describes it, on the keys as EditLine takes them: a wait (nothing
// waiting: the pending group is placed), then a key.
struct EditorModel {
  static constexpr std::size_t kLongest = 255;  // the longest answer
  static constexpr std::size_t kGroup = 16;     // the most characters placed at once
  std::string line;
  std::size_t cursor = 0;
  bool insert = false;
  std::string pending;
  int bells = 0;
  std::size_t longest = 0;  // the longest the line has been: the cells drawn so far
  enum class End { None, Enter, Break } end = End::None;

  static bool IsWordCharacter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
  // Whether a group of k placed at the cursor keeps the line within 255.
  bool Fits(std::size_t k) const {
    const std::size_t grows = insert ? k : (cursor + k > line.size() ? cursor + k - line.size() : 0);
    return line.size() + grows <= kLongest;
  }
  void PlaceGroup(const std::string& group) {
    if (group.empty()) return;
    if (!Fits(group.size())) {
      ++bells;
      return;
    }
    if (insert) line.insert(cursor, group);
    else line.replace(cursor, std::min(group.size(), line.size() - cursor), group);
    cursor += group.size();
    longest = std::max(longest, line.size());
  }
  void Place() {
    const std::string group = pending;
    pending.clear();
    PlaceGroup(group);
  }
  void Type(char c) {
    if (pending.size() == kGroup) Place();
    pending.push_back(c);
  }
  // The input ended: what is pending is placed if it fits, without a bell if it does not.
  void InputEnds() {
    if (Fits(pending.size())) Place();
    pending.clear();
  }
  void Take(const platform::Key& key) {
    if (key.kind == platform::KeyKind::Character && key.code != 0 && key.code != 253) {
      Type(static_cast<char>(key.code));
      return;
    }
    Place();
    switch (key.kind) {
      case platform::KeyKind::Enter:
      case platform::KeyKind::Left:
      case platform::KeyKind::Right:
      case platform::KeyKind::WordLeft:
      case platform::KeyKind::WordRight:
      case platform::KeyKind::Home:
      case platform::KeyKind::End:
      case platform::KeyKind::EraseToEnd:
      case platform::KeyKind::Erase:
      case platform::KeyKind::Break:
      case platform::KeyKind::CtrlJ: insert = false; break;
      default: break;
    }
    const std::size_t length = line.size();
    switch (key.kind) {
      case platform::KeyKind::Enter: end = End::Enter; break;
      case platform::KeyKind::Break: end = End::Break; break;
      case platform::KeyKind::Backspace:
        if (length == 0) break;
        if (cursor > 0) --cursor;
        line.erase(cursor, 1);
        break;
      case platform::KeyKind::Delete:
        if (cursor < length) line.erase(cursor, 1);
        break;
      case platform::KeyKind::Left:
        if (cursor > 0) --cursor;
        break;
      case platform::KeyKind::Right:
        if (cursor < length) ++cursor;
        else Type(' ');
        break;
      case platform::KeyKind::WordLeft:
        while (cursor > 0 && !IsWordCharacter(static_cast<std::uint8_t>(line[cursor - 1]))) --cursor;
        while (cursor > 0 && IsWordCharacter(static_cast<std::uint8_t>(line[cursor - 1]))) --cursor;
        break;
      case platform::KeyKind::WordRight:
        while (cursor < length && IsWordCharacter(static_cast<std::uint8_t>(line[cursor]))) ++cursor;
        while (cursor < length && !IsWordCharacter(static_cast<std::uint8_t>(line[cursor]))) ++cursor;
        break;
      case platform::KeyKind::Home: cursor = 0; break;
      case platform::KeyKind::End: cursor = length; break;
      case platform::KeyKind::EraseToEnd: line.erase(cursor); break;
      case platform::KeyKind::Erase:
        line.clear();
        cursor = 0;
        break;
      case platform::KeyKind::Tab: PlaceGroup(std::string(8 - cursor % 8, ' ')); break;
      case platform::KeyKind::Insert: insert = !insert; break;
      case platform::KeyKind::Bell: ++bells; break;
      default: break;  // Ctrl+T, Ctrl+J, F1-F12, ignored keys, a changed screen: the line stays
    }
  }
};

// The key of a byte of a redirected standard input: 1 to 31 the Ctrl keys with those codes, 32 to
// 255 characters (253 ignored), 0 the character 254.
inline platform::Key KeyOfByte(std::uint8_t byte) {
  using platform::KeyKind;
  using platform::PlainKey;
  switch (byte) {
    case 0: return platform::CharacterKey(254);
    case 2: return PlainKey(KeyKind::WordLeft);    // Ctrl+B
    case 3: return PlainKey(KeyKind::Break);       // Ctrl+C
    case 5: return PlainKey(KeyKind::EraseToEnd);  // Ctrl+E
    case 6: return PlainKey(KeyKind::WordRight);   // Ctrl+F
    case 7:
    case 12:
    case 30:
    case 31: return PlainKey(KeyKind::Bell);      // Ctrl+G, L, 6, minus
    case 8: return PlainKey(KeyKind::Backspace);  // Ctrl+H
    case 9: return PlainKey(KeyKind::Tab);        // Ctrl+I
    case 10: return PlainKey(KeyKind::CtrlJ);
    case 11: return PlainKey(KeyKind::Home);     // Ctrl+K
    case 13: return PlainKey(KeyKind::Enter);    // Ctrl+M
    case 14: return PlainKey(KeyKind::End);      // Ctrl+N
    case 18: return PlainKey(KeyKind::Insert);   // Ctrl+R
    case 20: return PlainKey(KeyKind::KeyLine);  // Ctrl+T
    case 21:
    case 27: return PlainKey(KeyKind::Erase);  // Ctrl+U, Escape
    case 28: return PlainKey(KeyKind::Right);  // Ctrl+Backslash
    case 29: return PlainKey(KeyKind::Left);   // Ctrl+]
    case 253: return PlainKey(KeyKind::Ignored);
    default: return platform::CharacterKey(byte);  // Ctrl+A, D, O, P, Q, S, V to Z; 32 to 255
  }
}

}  // namespace torvek::fuzz_model
