// Terminal input decoding: shapes first, meanings second.
//
// Each step looks at the front of the held bytes and finds one unit: a control byte, a UTF-8
// character, an ESC with what follows it. Escape sequences are parsed by their general shape
// (ECMA-48 5.4: CSI, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
// 0x40-0x7E; SS3 with one final byte; control strings, ECMA-48 5.6, up to ST), and only then
// looked up in the tables of the forms terminals send; what each key means is keys.hpp's, the
// same for every source of keys. A unit that needs bytes not yet fed is
// left whole for the next feed, which is what makes the result independent of how the input
// was split. The numbered parts of a step: 1 a byte of its own, 2 ESC and what follows it, 3 a
// CSI or SS3 sequence, 4 a control string.
//
// The forms known (m: xterm modifier parameter 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, Meta taken
// as Alt; Shift alone leaves a cursor or editing key as it is, as on a PC):
//   CSI A B C D, SS3 A B C D      Up Down Right Left      also CSI 1;m X, CSI m X, SS3 m X
//   CSI H F, SS3 H F              Home End                 likewise with m
//   CSI E, SS3 E, CSI G           keypad 5 (ignored)
//   CSI 1~ 7~ / 4~ 8~             Home / End (tmux, screen, Linux console / rxvt), also n;m ~
//   CSI 2~ 3~ 5~ 6~               Insert Delete PgUp PgDn, also n;m ~
//   SS3 P Q R S, CSI 1;m P..S     F1-F4 (and modified)     CSI 1;1 R is a position report
//   CSI 11~..15~ 17~..21~ 23~ 24~ F1-F12, also n;m ~      (11-14: rxvt's F1-F4)
//   CSI 25 26 28 29 31 32 33 34 ~ F13-F20: Shift+F3..F10 on rxvt and the console
//   CSI n^ / n$ / n@              rxvt: key n with Ctrl / Shift / Ctrl+Shift
//   CSI a b c d, SS3 a b c d      rxvt: Shift+arrows, Ctrl+arrows
//   CSI [ A..E                    Linux console F1-F5
//   CSI Z                         Shift+Tab
//   SS3 M, SS3 j..y, SS3 X        keypad Enter, * + , - . / 0-9, = in application keypad mode
//   ESC x                         Alt+x; ESC before a control byte: Alt with that key (ignored)
//   ESC ESC, ESC ESC CSI/SS3 ...  Alt+Escape; Alt with the sequence's key (rxvt)
//   0x7F and 0x08                 Backspace; 0x00: Ctrl+2; other C0 bytes as KeyFromByte
//   FF 00 00                      a break condition (termios PARMRK): Ctrl+Break
//   UTF-8 text                    its code page 437 character; one it lacks: a key, ignored
// Dropped without a key: FF FF and FF 00 x (PARMRK's marks of a byte FF and of a byte received
// with a parity or framing error), CSI 200~ 201~ (bracketed paste), CSI I / O (focus), CSI < ... M/m
// (mouse), private-marker sequences (reports), sub-parameters, CSI 27;m;c~ and CSI c u (other key
// protocols), every other shape with an unknown final or key number, and the control strings
// ESC ] (OSC), ESC P (DCS), ESC X, ESC ^, ESC _ up to ESC backslash or BEL.
#include "platform/key_decoder.hpp"

#include <array>
#include <cassert>
#include <cstdint>

#include "platform/cp437.hpp"

namespace torvek::platform {

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;

// The longest escape sequence held whole. Key sequences are at most a dozen bytes
// ("ESC [ 2 4 ; 1 6 ~" is 8); longer ones are reports or noise, dropped as they arrive.
constexpr std::size_t kMaxSequence = 64;
// Parameters kept per sequence; a key never has more than two (key number, modifiers).
constexpr std::size_t kMaxParams = 4;
// Parameter values are capped here; no key number or modifier comes near it.
constexpr int kParamCap = 10000;

// The modifiers of an xterm modifier parameter: 1 + (Shift 1) + (Alt 2) + (Ctrl 4) + (Meta 8),
// Meta taken as Alt; 0 (omitted) and 1 mean none. Values above 16 are no modifier combination.
std::optional<KeyModifiers> ModifiersFromParam(int param) {
  if (param <= 1) return KeyModifiers{};
  if (param > 16) return std::nullopt;
  const int bits = param - 1;
  return KeyModifiers{(bits & 1) != 0, (bits & (2 | 8)) != 0, (bits & 4) != 0};
}

// ---- UTF-8 (RFC 3629) ----

struct Utf8 {
  enum class Status : std::uint8_t { Ok, Invalid, Incomplete } status;
  std::size_t length;  // Ok: bytes of the character; Invalid: bytes to drop (at least 1)
  char32_t ch;
};

// Decodes the character at p[0..n), n >= 1, p[0] >= 0x80. Overlong forms, surrogates and values
// above U+10FFFF are invalid; a malformed sequence drops its lead byte and the continuation bytes
// that were valid so far, and decoding resumes at the first byte that broke it.
Utf8 DecodeUtf8(const std::uint8_t* p, std::size_t n) {
  assert(n >= 1 && p[0] >= 0x80);
  const std::uint8_t lead = p[0];
  std::size_t need;
  char32_t ch;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, ch = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong three-byte forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, ch = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong four-byte forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Utf8::Status::Invalid, 1, 0};  // a stray continuation byte, C0, C1, F5..FF
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= n) return {Utf8::Status::Incomplete, 0, 0};
    const std::uint8_t b = p[i];
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {Utf8::Status::Invalid, i, 0};
    ch = (ch << 6) | (b & 0x3F);
  }
  return {Utf8::Status::Ok, need + 1, ch};
}

// ---- Escape sequence shapes ----

// The parameters of a CSI or SS3 sequence: numbers separated by ';', empty ones 0. A leading
// private marker ('<' '=' '>' '?'), a sub-parameter ':' or too many numbers make them unusable
// for a key (terminal reports and mouse events look like that).
struct Params {
  std::array<int, kMaxParams> value{};
  std::size_t count = 0;
  bool usable = true;
};

Params ParseParams(const std::uint8_t* p, std::size_t n) {
  Params params;
  if (n == 0) return params;
  params.count = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = p[i];
    if (b >= '0' && b <= '9') {
      int& v = params.value[params.count - 1];
      v = v >= kParamCap ? kParamCap : v * 10 + (b - '0');
    } else if (b == ';') {
      if (params.count == kMaxParams) return Params{{}, 0, false};
      ++params.count;
    } else {
      return Params{{}, 0, false};  // ':' or a private marker
    }
  }
  return params;
}

// The modifiers of a sequence ending in a letter: none without parameters, the one parameter
// (the older xterm form, e.g. "SS3 5 D"), or the second after a first of 1 ("CSI 1 ; 5 D").
std::optional<KeyModifiers> LetterModifiers(const Params& params) {
  if (!params.usable) return std::nullopt;
  switch (params.count) {
    case 0: return KeyModifiers{};
    case 1: return ModifiersFromParam(params.value[0]);
    case 2:
      if (params.value[0] > 1) return std::nullopt;  // e.g. a cursor position report
      return ModifiersFromParam(params.value[1]);
    default: return std::nullopt;
  }
}

// Keys named by a final letter, in CSI and in SS3 alike (xterm's normal and application cursor
// forms, and VT100 PF1-PF4 as F1-F4).
std::optional<Key> LetterKey(std::uint8_t final, KeyModifiers mods) {
  switch (final) {
    case 'A': return NavigationKey(Navigation::Up, mods);
    case 'B': return NavigationKey(Navigation::Down, mods);
    case 'C': return NavigationKey(Navigation::Right, mods);
    case 'D': return NavigationKey(Navigation::Left, mods);
    case 'H': return NavigationKey(Navigation::Home, mods);
    case 'F': return NavigationKey(Navigation::End, mods);
    case 'E': return NavigationKey(Navigation::Begin, mods);  // xterm keypad 5
    case 'P': return FunctionKey(1, mods);
    case 'Q': return FunctionKey(2, mods);
    case 'R': return FunctionKey(3, mods);
    case 'S': return FunctionKey(4, mods);
    default: return std::nullopt;
  }
}

// VT220-style keys "CSI n ~": the key number n.
std::optional<Key> NumberedKey(int n, KeyModifiers mods) {
  switch (n) {
    case 1: return NavigationKey(Navigation::Home, mods);  // Find: Home on tmux, screen, the Linux console
    case 2: return NavigationKey(Navigation::Insert, mods);
    case 3: return NavigationKey(Navigation::Delete, mods);
    case 4: return NavigationKey(Navigation::End, mods);  // Select: End on tmux, screen, the Linux console
    case 5: return NavigationKey(Navigation::PageUp, mods);
    case 6: return NavigationKey(Navigation::PageDown, mods);
    case 7: return NavigationKey(Navigation::Home, mods);  // rxvt
    case 8: return NavigationKey(Navigation::End, mods);   // rxvt
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1-F4 on rxvt; F5 everywhere
      return FunctionKey(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6-F10
      return FunctionKey(n - 11, mods);
    case 23:
    case 24:  // F11, F12
      return FunctionKey(n - 12, mods);
    // F13-F20: what rxvt and the Linux console send for Shift with F3-F10 (and xterm for F13 and
    // up), so always a modified function key.
    case 25:
    case 26:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34: return PlainKey(KeyKind::Bell);
    default: return std::nullopt;  // includes 200/201 (bracketed paste) and 27 (modifyOtherKeys)
  }
}

// CSI with its parameters, intermediates and final byte.
std::optional<Key> CsiKey(const Params& params, bool intermediates, std::uint8_t final, bool alt) {
  if (!params.usable) return std::nullopt;
  const auto with_alt = [alt](std::optional<KeyModifiers> mods) {
    if (mods && alt) mods->alt = true;
    return mods;
  };
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (params.count == 0 || params.value[0] == 0) return std::nullopt;
    std::optional<KeyModifiers> mods;
    if (final == '~') {
      if (intermediates || params.count > 2) return std::nullopt;
      mods = ModifiersFromParam(params.count == 2 ? params.value[1] : 1);
    } else {
      // rxvt puts the modifiers into the final byte: ^ Ctrl, $ Shift, @ Ctrl+Shift.
      if (params.count != 1) return std::nullopt;
      mods = KeyModifiers{final != '^', false, final != '$'};
    }
    mods = with_alt(mods);
    if (!mods) return std::nullopt;
    return NumberedKey(params.value[0], *mods);
  }
  if (intermediates) return std::nullopt;
  if (final == 'Z') {  // CBT: Shift+Tab
    const std::optional<KeyModifiers> mods = with_alt(LetterModifiers(params));
    if (!mods) return std::nullopt;
    KeyModifiers shifted = *mods;
    shifted.shift = true;
    return TabKey(shifted);
  }
  if (final == 'G') {  // keypad 5 on the Linux console and PuTTY
    return params.count == 0 ? std::optional<Key>(NavigationKey(Navigation::Begin, KeyModifiers{false, alt, false}))
                             : std::nullopt;
  }
  if (final >= 'a' && final <= 'd') {  // rxvt: Shift+Up, Down, Right, Left
    if (params.count != 0) return std::nullopt;
    constexpr std::array<Navigation, 4> kShifted = {Navigation::Up, Navigation::Down, Navigation::Right,
                                                    Navigation::Left};
    return NavigationKey(kShifted[final - 'a'], KeyModifiers{true, alt, false});
  }
  const std::optional<KeyModifiers> mods = with_alt(LetterModifiers(params));
  if (!mods) return std::nullopt;
  if (final >= 'P' && final <= 'S' && params.count != 0 && !mods->any()) {
    // "CSI 1 ; 1 R" is the answer to a cursor position query, not F3: xterm sends the
    // unmodified F1-F4 as SS3.
    return std::nullopt;
  }
  return LetterKey(final, *mods);
}

// SS3 with its (optional, non-standard but sent by older xterm and konsole) parameters.
std::optional<Key> Ss3Key(const Params& params, std::uint8_t final, bool alt) {
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl+Up, Down, Right, Left
    if (params.count != 0) return std::nullopt;
    constexpr std::array<Navigation, 4> kCtrl = {Navigation::Up, Navigation::Down, Navigation::Right, Navigation::Left};
    return NavigationKey(kCtrl[final - 'a'], KeyModifiers{false, alt, true});
  }
  if (params.count == 0) {
    // The keypad in application mode (DECKPAM): Enter and the characters of its keys (with Alt:
    // Alt with that character; Alt+Enter is no key of the table).
    if (final == 'M') return PlainKey(alt ? KeyKind::Ignored : KeyKind::Enter);
    std::uint8_t ch = 0;
    if (final == 'X') ch = '=';
    if (final >= 'j' && final <= 'y') {
      constexpr char kKeypad[] = "*+,-./0123456789";  // SS3 j .. SS3 y
      ch = static_cast<std::uint8_t>(kKeypad[final - 'j']);
    }
    if (ch != 0) return alt ? AltKey(ch) : CharacterKey(ch);
  }
  std::optional<KeyModifiers> mods = LetterModifiers(params);
  if (mods && alt) mods->alt = true;
  if (!mods) return std::nullopt;
  return LetterKey(final, *mods);
}

bool IsParamByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
// The second byte of OSC, DCS, SOS, PM and APC (ECMA-48 8.3.89, 8.3.27, 8.3.128, 8.3.94, 8.3.2).
bool IsStringIntroducer(std::uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }
// ... and of any sequence or string: CSI and SS3 too.
bool IsIntroducer(std::uint8_t b) { return b == '[' || b == 'O' || IsStringIntroducer(b); }
bool IsIntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Where a control string's body ends (ECMA-48 5.6): at its terminator, ST (ESC backslash) or BEL
// (which xterm takes too), or where a control byte or an ESC without the backslash breaks it off
// (that byte starts the next key).
struct StringEnd {
  enum class Kind : std::uint8_t {
    Ended,     // body bytes, then `terminator` bytes (0 when broken off)
    NeedMore,  // the body runs on past what is held, or an ESC ends what is held
    OverLong,  // `limit` body bytes and no end among them
  } kind;
  std::size_t body = 0;        // the body's bytes from p[0]
  std::size_t terminator = 0;  // Ended: the terminator's bytes after the body
};

// Scans the body at p[0..n) for its end, looking at most at `limit` body bytes (and the byte
// after an ESC among them).
StringEnd ScanString(const std::uint8_t* p, std::size_t n, std::size_t limit) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i == limit) return {StringEnd::Kind::OverLong, i, 0};
    const std::uint8_t b = p[i];
    if (b == kBel) return {StringEnd::Kind::Ended, i, 1};
    if (b == kEsc) {
      if (i + 1 == n) return {StringEnd::Kind::NeedMore, i, 0};
      return {StringEnd::Kind::Ended, i, p[i + 1] == '\\' ? std::size_t{2} : std::size_t{0}};
    }
    if (b < 0x20 || b == kDel) return {StringEnd::Kind::Ended, i, 0};
  }
  return {StringEnd::Kind::NeedMore, n, 0};
}

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void KeyDecoder::consume(std::size_t n) {
  assert(n <= bytes_.size() - start_);
  start_ += n;
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  } else if (start_ >= 4096 && start_ * 2 >= bytes_.size()) {
    // A long burst (a paste): move the rest down now and then, not once per key.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

KeyDecoder::Step KeyDecoder::decode() const {
  assert(start_ < bytes_.size());
  return DecodeAt(bytes_.data() + start_, bytes_.size() - start_, /*alt=*/false);
}

// The step at p[0..n), n >= 1: a byte of its own (1), or ESC and what follows it (2).
KeyDecoder::Step KeyDecoder::DecodeAt(const std::uint8_t* p, std::size_t n, bool alt) {
  assert(n >= 1);
  return p[0] == kEsc ? DecodeEscape(p, n, alt) : DecodeByte(p, n);
}

// 1. Single bytes other than ESC: control bytes, ASCII, PARMRK's marks, UTF-8 text.
KeyDecoder::Step KeyDecoder::DecodeByte(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b0 = p[0];
  if (b0 == 0x00) return Step::Emit(1, PlainKey(KeyKind::Bell));  // Ctrl+2 (also Ctrl+Space)
  if (b0 == kDel) return Step::Emit(1, PlainKey(KeyKind::Backspace));
  if (b0 < 0x20) return Step::Emit(1, KeyFromByte(b0));
  if (b0 < 0x7F) return Step::Emit(1, CharacterKey(b0));
  if (b0 == 0xFF) {
    // PARMRK marks (the terminal is set up with it, POSIX termios): FF 00 00 is a break
    // condition, which is Ctrl+Break; FF 00 x is a byte x received with an error, FF FF a byte FF.
    // FF is no UTF-8 byte, so none of them is text.
    if (n == 1) return Step::Wait(Pending::Sequence);
    if (p[1] == 0xFF) return Step::Dropped(2);
    if (p[1] != 0x00) return Step::Dropped(1);
    if (n == 2) return Step::Wait(Pending::Sequence);
    return p[2] == 0x00 ? Step::Emit(3, PlainKey(KeyKind::Break)) : Step::Dropped(3);
  }
  const Utf8 u = DecodeUtf8(p, n);
  if (u.status == Utf8::Status::Incomplete) return Step::Wait(Pending::Sequence);
  if (u.status == Utf8::Status::Invalid) return Step::Dropped(u.length);
  // A character code page 437 lacks (CJK, an emoji) is still a key pressed: one that does
  // nothing, but answers a wait for any key as any other does.
  const std::optional<std::uint8_t> code = UnicodeToCp437(u.ch);
  return Step::Emit(u.length, code ? TextKey(*code) : PlainKey(KeyKind::Ignored));
}

// 2. ESC and what follows it.
KeyDecoder::Step KeyDecoder::DecodeEscape(const std::uint8_t* p, std::size_t n, bool alt) {
  assert(p[0] == kEsc);
  if (n == 1) return Step::Wait(Pending::Escape);
  const std::uint8_t b1 = p[1];
  // ESC before another control byte is Alt with that key: Alt+Enter, Alt+Tab, Alt+Backspace
  // (ESC BS), Alt+Ctrl+letter. None of them is in the editor's table, so each is one ignored key
  // and never the erase, the Enter, the break or the character it holds. An Escape typed alone
  // and then Enter is told apart by time: the keyboard's wait after a lone ESC ran out first.
  // ESC ESC is Alt+Escape, or the Alt prefix of a sequence (rxvt sends Alt+Up as ESC ESC [ A):
  // the sequence is one key, ignored with Alt like the sequence's key.
  if (b1 == kEsc) {
    if (n == 2) return Step::Wait(Pending::Escape);
    if (p[2] != '[' && p[2] != 'O') return Step::Emit(2, PlainKey(KeyKind::Ignored));
    const Step inner = DecodeEscape(p + 1, n - 1, /*alt=*/true);
    if (inner.kind == Step::Kind::NeedMore) return inner;
    return Step{inner.kind, 1 + inner.length, inner.key, Pending::None};
  }
  if (b1 < 0x20) return Step::Emit(2, PlainKey(KeyKind::Ignored));
  if (b1 >= 0x80) {  // Alt with a non-ASCII character
    const Utf8 u = DecodeUtf8(p + 1, n - 1);
    if (u.status == Utf8::Status::Incomplete) return Step::Wait(Pending::Sequence);
    if (u.status == Utf8::Status::Invalid) return Step::Emit(1, PlainKey(KeyKind::Erase));
    return Step::Emit(1 + u.length, PlainKey(KeyKind::Ignored));
  }
  const bool sequence = b1 == '[' || b1 == 'O';
  if (!sequence && !IsStringIntroducer(b1)) return Step::Emit(2, AltKey(b1));  // Alt+x, Alt+Backspace (ESC DEL)
  // ESC with an introducer alone: Alt with that key (Alt+[, Alt+Shift+O, Alt+], ...) typed by a
  // person, or the start of what a terminal sends, whose next byte comes at once. The keyboard
  // tells them apart by the same short wait as a lone ESC.
  if (n == 2) return Step::Wait(Pending::Escape);
  if (!sequence) return DecodeString(p, n);
  if (b1 == '[' && p[2] == '[') {
    // Linux console F1-F5: ESC [ [ A..E.
    if (n == 3) return Step::Wait(Pending::Sequence);
    const std::uint8_t f = p[3];
    if (f >= 'A' && f <= 'E') return Step::Emit(4, FunctionKey(f - 'A' + 1, KeyModifiers{false, alt, false}));
    return IsFinalByte(f) ? Step::Dropped(4) : Step::Dropped(3);
  }
  return DecodeSequence(p, n, alt);
}

// 3. CSI (ESC [) and SS3 (ESC O): parameter bytes, intermediate bytes, one final byte.
KeyDecoder::Step KeyDecoder::DecodeSequence(const std::uint8_t* p, std::size_t n, bool alt) {
  const std::uint8_t b1 = p[1];
  std::size_t i = 2;
  while (i < n && IsParamByte(p[i])) ++i;
  const std::size_t params_end = i;
  // rxvt's Shift form "CSI n $" ends in '$', an intermediate byte by the standard: after bare
  // digits it is taken as the final byte, else the sequence would swallow the next key.
  bool rxvt_shift = b1 == '[' && params_end > 2 && i < n && p[i] == '$';
  for (std::size_t j = 2; j < params_end && rxvt_shift; ++j) {
    rxvt_shift = p[j] >= '0' && p[j] <= '9';
  }
  if (!rxvt_shift) {
    while (i < n && IsIntermediateByte(p[i])) ++i;
  }
  if (i > kMaxSequence) {
    // Over-long: no key. Its first kMaxSequence + 1 bytes go now, the rest byte by byte up to
    // its final byte (next()). Deciding at that fixed length keeps the outcome the same however
    // the input is split.
    return Step{Step::Kind::Skip, kMaxSequence + 1, {}, Pending::None};
  }
  if (i == n) return Step::Wait(Pending::Sequence);
  const std::uint8_t final = p[i];
  if (!rxvt_shift && !IsFinalByte(final)) {
    // Broken off by a control byte or a non-ASCII byte, which starts the next key. A bare ESC [
    // or ESC O was an Alt key; of anything longer, what came is dropped.
    if (i == 2) return Step::Emit(2, alt ? PlainKey(KeyKind::Ignored) : AltKey(b1));
    return Step::Dropped(i);
  }
  const Params params = ParseParams(p + 2, params_end - 2);
  const bool intermediates = i > params_end;
  if (b1 == '[') return Step::Maybe(i + 1, CsiKey(params, intermediates, final, alt));
  return Step::Maybe(i + 1, intermediates ? std::nullopt : Ss3Key(params, final, alt));
}

// 4. Control strings (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^, APC ESC _): what terminals send
// in answer to queries (a colour, a setting, a capability). No key: dropped whole, up to the
// string terminator (ESC \, or BEL, which xterm takes too). A control byte or an ESC without the
// backslash breaks the string off; what came of it is dropped and that byte starts the next key.
KeyDecoder::Step KeyDecoder::DecodeString(const std::uint8_t* p, std::size_t n) {
  // Held whole up to kMaxSequence bytes, the introducer's two among them.
  const StringEnd end = ScanString(p + 2, n - 2, kMaxSequence - 1);
  switch (end.kind) {
    case StringEnd::Kind::Ended: return Step::Dropped(2 + end.body + end.terminator);
    case StringEnd::Kind::NeedMore: return Step::Wait(Pending::Sequence);
    case StringEnd::Kind::OverLong: break;
  }
  return Step{Step::Kind::SkipString, kMaxSequence + 1, {}, Pending::None};
}

std::optional<Key> KeyDecoder::next() {
  if (resolved_) {
    const Key k = *resolved_;
    resolved_.reset();
    return k;
  }
  for (;;) {
    if (skipping_ == Skipping::Sequence) {
      // The rest of an over-long CSI: its parameter and intermediate bytes, then its final byte.
      while (start_ < bytes_.size() && (IsParamByte(bytes_[start_]) || IsIntermediateByte(bytes_[start_]))) {
        consume(1);
      }
      if (start_ == bytes_.size()) return std::nullopt;
      if (IsFinalByte(bytes_[start_])) consume(1);
      skipping_ = Skipping::None;
      continue;
    }
    if (skipping_ == Skipping::String) {
      // The rest of an over-long control string, up to its terminator or what breaks it off:
      // the body so far goes at once, an ESC at the end of what is held waits (ST, or the next
      // key).
      const StringEnd end = ScanString(bytes_.data() + start_, bytes_.size() - start_, SIZE_MAX);
      consume(end.body);
      if (end.kind == StringEnd::Kind::NeedMore) return std::nullopt;
      consume(end.terminator);
      skipping_ = Skipping::None;
      continue;
    }
    if (start_ == bytes_.size()) return std::nullopt;
    const Step s = decode();
    switch (s.kind) {
      case Step::Kind::Key: consume(s.length); return s.key;
      case Step::Kind::Drop: consume(s.length); break;
      case Step::Kind::Skip:
        consume(s.length);
        skipping_ = Skipping::Sequence;
        break;
      case Step::Kind::SkipString:
        consume(s.length);
        skipping_ = Skipping::String;
        break;
      case Step::Kind::NeedMore: return std::nullopt;
    }
  }
}

KeyDecoder::Pending KeyDecoder::pending() const {
  if (resolved_) return Pending::None;
  if (skipping_ != Skipping::None) return Pending::Sequence;
  if (start_ == bytes_.size()) return Pending::None;
  const Step s = decode();
  return s.kind == Step::Kind::NeedMore ? s.waiting : Pending::None;
}

void KeyDecoder::timeout() {
  skipping_ = Skipping::None;
  if (resolved_ || start_ == bytes_.size()) return;
  const Step s = decode();
  if (s.kind != Step::Kind::NeedMore) return;
  // An incomplete unit runs to the end of what is held (decode() asks for more only there).
  const std::size_t n = bytes_.size() - start_;
  const std::uint8_t* p = bytes_.data() + start_;
  if (n == 1 && p[0] == kEsc) {
    resolved_ = PlainKey(KeyKind::Erase);
  } else if (n == 2 && p[0] == kEsc && p[1] == kEsc) {
    resolved_ = PlainKey(KeyKind::Ignored);  // Alt+Escape
  } else if (n == 2 && p[0] == kEsc && IsIntroducer(p[1])) {
    resolved_ = AltKey(p[1]);  // an introducer alone: Alt+[ (ignored), Alt+Shift+O (the bell), ...
  } else if (n == 3 && p[0] == kEsc && p[1] == kEsc && (p[2] == '[' || p[2] == 'O')) {
    resolved_ = PlainKey(KeyKind::Ignored);  // Alt with Alt+[ or Alt+Shift+O
  }
  consume(n);
}

void KeyDecoder::clear() {
  bytes_.clear();
  start_ = 0;
  resolved_.reset();
  skipping_ = Skipping::None;
}

}  // namespace torvek::platform
