// The terminal key decoder: what each terminal sends for each key, whole or in pieces.
#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace torvek::platform {

void PrintTo(const Key& key, std::ostream* os) {
  *os << "{kind " << static_cast<int>(key.kind) << ", code " << static_cast<int>(key.code) << "}";
}

namespace {

using Keys = std::vector<Key>;

constexpr Key K(KeyKind kind) { return PlainKey(kind); }
constexpr Key Ch(std::uint8_t code) { return CharacterKey(code); }
constexpr Key Fn(int n) { return Key{KeyKind::Function, static_cast<std::uint8_t>(n)}; }
constexpr Key kBell = PlainKey(KeyKind::Bell);
constexpr Key kIgnored = PlainKey(KeyKind::Ignored);

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void Drain(KeyDecoder& d, Keys& out) {
  while (const auto k = d.next()) out.push_back(*k);
}

// Decodes `bytes` fed in one piece, or one byte per feed with the keys taken after each.
Keys Decode(const std::string& bytes, bool byte_by_byte, bool then_timeout) {
  KeyDecoder d;
  Keys out;
  if (byte_by_byte) {
    for (char c : bytes) {
      d.feed(Bytes(std::string(1, c)));
      Drain(d, out);
    }
  } else {
    d.feed(Bytes(bytes));
    Drain(d, out);
  }
  if (then_timeout) {
    d.timeout();
    Drain(d, out);
  }
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None) << "bytes left undecoded";
  return out;
}

struct Case {
  const char* terminal;
  std::string bytes;
  Keys keys;
  bool then_timeout = false;  // the input ends with a lone ESC (or a bare ESC O / ESC [)
};

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) out += "ESC ";
    else if (c < 0x20 || c >= 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += {'<', kHex[c >> 4], kHex[c & 15], '>'};
    } else out += static_cast<char>(c);
  }
  return out;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Cursor keys, normal and application cursor mode.
      {"xterm", "\x1b[A", {kBell}},
      {"xterm", "\x1b[B", {kBell}},
      {"xterm", "\x1b[C", {K(KeyKind::Right)}},
      {"xterm", "\x1b[D", {K(KeyKind::Left)}},
      {"xterm", "\x1bOA", {kBell}},
      {"xterm", "\x1bOB", {kBell}},
      {"xterm", "\x1bOC", {K(KeyKind::Right)}},
      {"xterm", "\x1bOD", {K(KeyKind::Left)}},
      {"xterm", "\x1b[H", {K(KeyKind::Home)}},
      {"xterm", "\x1b[F", {K(KeyKind::End)}},
      {"xterm", "\x1bOH", {K(KeyKind::Home)}},
      {"xterm", "\x1bOF", {K(KeyKind::End)}},
      {"xterm", "\x1b[2~", {K(KeyKind::Insert)}},
      {"xterm", "\x1b[3~", {K(KeyKind::Delete)}},
      {"xterm", "\x1b[5~", {kBell}},
      {"xterm", "\x1b[6~", {kBell}},
      // Function keys.
      {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Fn(1), Fn(2), Fn(3), Fn(4)}},
      {"xterm", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {Fn(5), Fn(6), Fn(7), Fn(8)}},
      {"xterm", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {Fn(9), Fn(10), Fn(11), Fn(12)}},
      {"xterm", "\x1b[1;2P", {kBell}},   // Shift+F1
      {"xterm", "\x1b[1;5S", {kBell}},   // Ctrl+F4
      {"xterm", "\x1b[15;2~", {kBell}},  // Shift+F5
      {"xterm", "\x1b[24;3~", {kBell}},  // Alt+F12
      {"xterm", "\x1b[21;5~", {kBell}},  // Ctrl+F10
      {"konsole", "\x1bO2P", {kBell}},   // Shift+F1, older form
      // Modified cursor keys: modifier parameter 1 + Shift 1 + Alt 2 + Ctrl 4.
      {"xterm", "\x1b[1;5D", {K(KeyKind::WordLeft)}},
      {"xterm", "\x1b[1;5C", {K(KeyKind::WordRight)}},
      {"xterm", "\x1b[1;5F", {K(KeyKind::EraseToEnd)}},
      {"xterm", "\x1b[1;5H", {kBell}},                  // Ctrl+Home
      {"xterm", "\x1b[1;6C", {K(KeyKind::WordRight)}},  // Ctrl+Shift+Right
      {"xterm", "\x1b[1;2D", {K(KeyKind::Left)}},       // Shift+Left
      {"xterm", "\x1b[1;3D", {kIgnored}},               // Alt+Left
      {"xterm", "\x1b[1;5A", {kIgnored}},               // Ctrl+Up
      {"xterm", "\x1b[1;2A", {kBell}},                  // Shift+Up
      {"xterm", "\x1b[5;5~", {kBell}},                  // Ctrl+PgUp
      {"xterm", "\x1b[6;5~", {kBell}},                  // Ctrl+PgDn
      {"xterm", "\x1b[3;5~", {kIgnored}},               // Ctrl+Delete
      {"xterm", "\x1b[2;2~", {K(KeyKind::Insert)}},     // Shift+Insert
      {"xterm", "\x1b[5D", {K(KeyKind::WordLeft)}},     // modifier as the only parameter
      {"xterm", "\x1bO5C", {K(KeyKind::WordRight)}},
      {"xterm", "\x1b[Z", {kBell}},                     // Shift+Tab
      {"xterm", "\x1b[E\x1bOE", {kIgnored, kIgnored}},  // keypad 5
      {"xterm", "\x1bOM\x1bOp\x1bOk\x1bOy", {K(KeyKind::Enter), Ch('0'), Ch('+'), Ch('9')}},
      // tmux, screen.
      {"tmux", "\x1b[1~", {K(KeyKind::Home)}},
      {"tmux", "\x1b[4~", {K(KeyKind::End)}},
      // rxvt / urxvt.
      {"rxvt", "\x1b[7~", {K(KeyKind::Home)}},
      {"rxvt", "\x1b[8~", {K(KeyKind::End)}},
      {"rxvt", "\x1bOd", {K(KeyKind::WordLeft)}},
      {"rxvt", "\x1bOc", {K(KeyKind::WordRight)}},
      {"rxvt", "\x1bOa\x1bOb", {kIgnored, kIgnored}},  // Ctrl+Up, Ctrl+Down
      {"rxvt", "\x1b[7^", {kBell}},                    // Ctrl+Home
      {"rxvt", "\x1b[8^", {K(KeyKind::EraseToEnd)}},   // Ctrl+End
      {"rxvt", "\x1b[5^\x1b[6^", {kBell, kBell}},      // Ctrl+PgUp, Ctrl+PgDn
      {"rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {Fn(1), Fn(2), Fn(3), Fn(4)}},
      {"rxvt", "\x1b[11^", {kBell}},                        // Ctrl+F1
      {"rxvt", "\x1b[25~\x1b[34~", {kBell, kBell}},         // Shift+F3, Shift+F10
      {"rxvt", "\x1b[7$x", {K(KeyKind::Home), Ch('x')}},    // Shift+Home ends at '$'
      {"rxvt", "\x1b[23$", {kBell}},                        // Shift+F11
      {"rxvt", "\x1b[d\x1b[a", {K(KeyKind::Left), kBell}},  // Shift+Left, Shift+Up
      // Linux console.
      {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {Fn(1), Fn(2), Fn(3), Fn(4), Fn(5)}},
      {"linux", "\x1b[G", {kIgnored}},
      // Control bytes.
      {"any", "\r", {K(KeyKind::Enter)}},
      {"any", "\n", {K(KeyKind::CtrlJ)}},
      {"any", "\x7f", {K(KeyKind::Backspace)}},
      {"VTE", "\x08", {K(KeyKind::Backspace)}},
      {"any", "\t", {K(KeyKind::Tab)}},
      {"any", "\x03", {K(KeyKind::Break)}},
      {"any", "\x14", {K(KeyKind::KeyLine)}},
      {"any", "\x12", {K(KeyKind::Insert)}},
      {"any", "\x15", {K(KeyKind::Erase)}},
      {"any", "\x02\x06", {K(KeyKind::WordLeft), K(KeyKind::WordRight)}},
      {"any", "\x1c\x1d", {K(KeyKind::Right), K(KeyKind::Left)}},
      {"any", std::string("\0", 1), {kBell}},  // Ctrl+2
      {"any", "\x1e\x1f\x07\x0c", {kBell, kBell, kBell, kBell}},
      {"any", "\x01\x04\x1a", {Ch(1), Ch(4), Ch(26)}},
      // Text.
      {"any", "a1 ~", {Ch('a'), Ch('1'), Ch(' '), Ch('~')}},
      {"any", "\xc3\xa9\xe2\x96\x88", {Ch(0x82), Ch(0xDB)}},  // é █
      {"any", "\xe2\x98\xbb", {Ch(2)}},                       // ☻ is a character, not Ctrl+B
      {"any", "\xe2\x8c\x82", {Ch(0x7F)}},                    // ⌂
      {"any", "\xce\xb2", {Ch(0xE1)}},                        // β as ß
      {"any", "\xc2\xb2", {kIgnored}},                        // ² is code 253
      // Characters code page 437 lacks (€, an emoji, CJK): keys pressed that do nothing.
      {"any", "\xe2\x82\xac\xf0\x9f\x98\x80x", {kIgnored, kIgnored, Ch('x')}},
      {"any", "\xe4\xb8\xad\xe6\x96\x87", {kIgnored, kIgnored}},
      {"any", "\xff\xc0\xaf\xe0\x80\xaf\xed\xa0\x80x", {Ch('x')}},  // invalid, overlong, surrogate
      // PARMRK marks: a break condition (Ctrl+Break) is the break key; a byte FF and a byte
      // received with an error are no key.
      {"any",
       std::string("1\xff\0\0"
                   "2",
                   5),
       {Ch('1'), K(KeyKind::Break), Ch('2')}},
      {"any",
       std::string("\xff\xff\xff\0"
                   "a"
                   "b",
                   6),
       {Ch('b')}},
      {"any", "\xff", {}, true},
      {"any",
       "\xc3"
       "a",
       {Ch('a')}},  // broken character
      {"any",
       "\xe2\x96"
       "\x1b[D",
       {K(KeyKind::Left)}},
      // Alt.
      {"any",
       "\x1b"
       "a\x1bZ\x1b"
       "5\x1b-\x1b=",
       {kBell, kBell, kBell, kBell, kBell}},
      {"any", "\x1b,\x1b\x7f\x1b \x1b\xc3\xa9", {kIgnored, kIgnored, kIgnored, kIgnored}},
      // Escape on its own.
      {"any", "\x1b", {K(KeyKind::Erase)}, true},
      {"any", "x\x1b", {Ch('x'), K(KeyKind::Erase)}, true},
      // Alt with Enter, Tab, Backspace, Escape or a Ctrl key: one key the table does not have,
      // never the erase, the Enter, the break or a character.
      {"any", "12\x1b\r", {Ch('1'), Ch('2'), kIgnored}},
      {"any",
       "\x1b\t\x1b\b\x1b\x14\x1b\x01\x1b\x03\x1b\x15",
       {kIgnored, kIgnored, kIgnored, kIgnored, kIgnored, kIgnored}},
      {"any", "\x1b\x1b", {kIgnored}, true},  // Alt+Escape
      {"any", "\x1b\x1b\r", {kIgnored, K(KeyKind::Enter)}},
      // rxvt's Alt prefix before a sequence: Alt with that key.
      {"any", "\x1b\x1b[A\x1b\x1b[3~\x1b\x1bOP\x1b\x1b[11~", {kIgnored, kIgnored, kBell, kBell}},
      {"any", "\x1bO", {kBell}, true},         // Alt+Shift+O
      {"any", "\x1b[", {kIgnored}, true},      // Alt+[
      {"any", "\x1b]", {kIgnored}, true},      // Alt+]
      {"any", "\x1bP", {kBell}, true},         // Alt+Shift+P
      {"any", "\x1b\x1b[", {kIgnored}, true},  // Alt with Alt+[
      {"any", "x\x1b\xc4", {Ch('x')}, true},   // Alt with a character cut off
      // Sequences that are no key, or no known one: dropped whole.
      {"xterm", "\x1b[200~12\x1b[201~", {Ch('1'), Ch('2')}},
      {"xterm", "\x1b[I\x1b[O", {}},                    // focus in, out
      {"xterm", "\x1b[<0;10;5M\x1b[<0;10;5m", {}},      // mouse
      {"xterm", "\x1b[?1;2c\x1b[24;80R\x1b[1;1R", {}},  // reports
      // A cursor position report is no key, whatever its row, though it has the form of F3 with
      // modifiers: row 2, column 5 is no Ctrl+F3. A modified F3 has the row 1.
      {"xterm", "\x1b[2;5R\x1b[2;2R\x1b[3;1R", {}},
      {"xterm", "\x1b[1;5R\x1b[1;2R", {kBell, kBell}},  // Ctrl+F3, Shift+F3
      {"xterm", "\x1b[27;5;9~\x1b[9;5u", {}},           // other key protocols
      {"xterm", "\x1b[99~\x1b[1;99D\x1b[1:5D\x1b[ q\x1b[2;3;4~x", {Ch('x')}},
      {"any", "\x1b[12\x03", {K(KeyKind::Break)}},  // broken off by a control
      // Control strings, as terminals send them in answer to queries: dropped whole, up to ST
      // (ESC backslash) or BEL; broken off by a control byte or another ESC.
      {"xterm", "1\x1b]11;rgb:0000/0000/0000\x1b\\2", {Ch('1'), Ch('2')}},  // OSC 11: background
      {"xterm",
       "\x1b]10;rgb:aaaa/aaaa/aaaa\x07"
       "3",
       {Ch('3')}},  // OSC 10, BEL ended
      {"xterm",
       "\x1bP1$r0m\x1b\\"
       "4",
       {Ch('4')}},                                                                     // DCS: DECRQSS reply
      {"xterm", "\x1bP1+r436F=323536\x1b\\\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\", {}},  // XTGETTCAP, APC, PM, SOS
      {"xterm", "\x1b]0;t\xc3\xaftle\x1b\\5", {Ch('5')}},                              // UTF-8 inside
      {"any",
       "\x1b]52;c;" + std::string(300, 'A') +
           "\x07"
           "6",
       {Ch('6')}},  // over-long
      {"any",
       "\x1b]52;c;" + std::string(300, 'A') +
           "\x1b\\"
           "7",
       {Ch('7')}},
      {"any", "\x1b]11;rgb\r", {K(KeyKind::Enter)}},
      {"any", "\x1b]11;rgb\x1b[D", {K(KeyKind::Left)}},
      {"any", "\x1b]" + std::string(100, '1') + "\x1b[C", {K(KeyKind::Right)}},
      {"any", "\x1b[" + std::string(100, '1') + "~z", {Ch('z')}},  // over-long
      // The longest sequence held whole: 64 bytes before its final byte (leading zeros are still
      // its parameter 1). One more, and it is over-long: no key.
      {"any", "\x1b[" + std::string(59, '0') + "1;5D", {K(KeyKind::WordLeft)}},
      {"any", "\x1b[" + std::string(60, '0') + "1;5Dx", {Ch('x')}},
      {"any", "\x1b[" + std::string(40, '2') + std::string(30, '.') + "5$z\r", {K(KeyKind::Enter)}},
  };
  return cases;
}

TEST(KeyDecoder, TerminalSequencesWholeAndBytewise) {
  for (const Case& c : Cases()) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.terminal) + ": " + Printable(c.bytes) + (bytewise ? " (byte by byte)" : " (whole)"));
      EXPECT_EQ(Decode(c.bytes, bytewise, c.then_timeout), c.keys);
    }
  }
}

TEST(KeyDecoder, PendingTellsALoneEscapeFromALongerSequence) {
  KeyDecoder d;
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None);
  d.feed(Bytes("\x1b"));
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Escape);
  d.feed(Bytes("["));  // the introducer alone: Alt+[, or a sequence on its way
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Escape);
  d.feed(Bytes("1;"));
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Sequence);
  d.feed(Bytes("5C"));
  EXPECT_EQ(d.next(), K(KeyKind::WordRight));
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None);

  d.feed(Bytes("\xe2\x96"));  // a character split between reads
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Sequence);
  d.feed(Bytes("\x88"));
  EXPECT_EQ(d.next(), Ch(0xDB));

  d.feed(Bytes("\x1b]"));  // Alt+], or a control string on its way
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Escape);
  d.feed(Bytes("11;rgb:0000/0000/0000\x1b"));  // the ESC of ST, or of the next key
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::Sequence);
  d.feed(Bytes("\\"));
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None);
}

TEST(KeyDecoder, TimeoutDropsAStalledSequenceAndDecodingGoesOn) {
  KeyDecoder d;
  d.feed(Bytes("\x1b[1;"));
  EXPECT_EQ(d.next(), std::nullopt);
  d.timeout();
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None);
  d.feed(Bytes("x\x1b[D"));
  Keys keys;
  Drain(d, keys);
  EXPECT_EQ(keys, (Keys{Ch('x'), K(KeyKind::Left)}));

  // With nothing incomplete, timeout() changes nothing.
  d.feed(Bytes("ab"));
  d.timeout();
  keys.clear();
  Drain(d, keys);
  EXPECT_EQ(keys, (Keys{Ch('a'), Ch('b')}));
}

TEST(KeyDecoder, ClearForgetsHeldBytesAndResolvedKeys) {
  KeyDecoder d;
  d.feed(Bytes("ab\x1b"));
  d.clear();
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.pending(), KeyDecoder::Pending::None);
  d.feed(Bytes("\x1b"));
  d.timeout();
  d.clear();
  EXPECT_EQ(d.next(), std::nullopt);
}

TEST(KeyDecoder, LongBurstDecodesInOrder) {
  // A paste larger than the decoder's compaction threshold, with sequences mixed in.
  std::string burst;
  Keys expected;
  for (int i = 0; i < 3000; ++i) {
    burst += "ab\x1b[C\xc3\xa9";
    expected.insert(expected.end(), {Ch('a'), Ch('b'), K(KeyKind::Right), Ch(0x82)});
  }
  KeyDecoder d;
  Keys keys;
  for (std::size_t pos = 0; pos < burst.size(); pos += 1000) {
    d.feed(Bytes(burst.substr(pos, 1000)));  // 1000 splits sequences and characters
    Drain(d, keys);
  }
  EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace torvek::platform
