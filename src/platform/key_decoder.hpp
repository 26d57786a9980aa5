// Turns the bytes a terminal sends in raw mode into the editor's keys.
//
// Owns the knowledge of what terminals send: control bytes, UTF-8 text, Alt as an ESC prefix, and
// the escape sequences of xterm/VTE, tmux/screen, rxvt/urxvt and the Linux console. It does no
// input itself and keeps no clock: the caller feeds bytes as they arrive, takes keys, and decides
// when waiting for the rest of a sequence has lasted long enough (timeout()).
//
// Contract:
// - Pure and incremental: the keys decoded do not depend on how the bytes were split into feeds.
// - A sequence is one key or nothing. Its bytes are never typed in as characters, whether the
//   sequence is known or not.
// - Recognised keys the editor does nothing with (Ctrl+Up, Alt+Left, Alt+punctuation, ...) come
//   out as KeyKind::Ignored: they are key presses. Sequences that are not keys or that no table
//   here knows (bracketed-paste markers, focus and mouse reports, terminal replies, unknown
//   finals) produce no key at all; so do control strings (OSC, DCS, SOS, PM, APC: the replies
//   to queries for colours, settings, capabilities), dropped whole up to their terminator.
// - A break condition, marked FF 00 00 by the terminal's PARMRK setting, is KeyKind::Break
//   (Ctrl+Break); the other PARMRK marks (FF FF, FF 00 x) produce no key.
// - Typed characters are mapped through code page 437; a character it lacks (CJK, an emoji) is
//   KeyKind::Ignored, a key pressed that does nothing; malformed UTF-8 is dropped. Code 253
//   arrives as KeyKind::Ignored, as it does from a redirected input.
// - Allocates only to hold fed bytes that are not yet decoded.
//
// Usage:
//   decoder.feed(bytes);
//   while (auto key = decoder.next()) handle(*key);
//   switch (decoder.pending()) { ... wait for more bytes, at most so long, else timeout() ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/keys.hpp"

namespace torvek::platform {

class KeyDecoder {
 public:
  // What the bytes held after next() returned std::nullopt are waiting for.
  enum class Pending : std::uint8_t {
    None,  // nothing held: the next key needs new input
    // A lone ESC (the Escape key, or the start of a sequence or an Alt key), or ESC with an
    // introducer alone ('[', 'O', ']', 'P', ...: Alt with that key, or the start of a sequence
    // or a control string). What a person typed, unless the next byte comes at once.
    Escape,
    // More of a sequence or a control string than its introducer, a UTF-8 character's first
    // bytes: a terminal's, whose rest is on its way.
    Sequence,
  };

  // Appends bytes read from the terminal.
  void feed(std::span<const std::uint8_t> bytes);

  // The next decoded key, or std::nullopt when the bytes held do not yet make one (pending()
  // tells why) or nothing is held.
  std::optional<Key> next();

  // What the held bytes wait for; meaningful once next() has returned std::nullopt.
  Pending pending() const;

  // The caller waited long enough and no more bytes came: the incomplete key held is resolved
  // with what has arrived. A lone ESC becomes the Escape key (KeyKind::Erase); ESC with an
  // introducer alone was Alt with it (Alt+[ ignored, Alt+Shift+O the bell, ...), ESC ESC
  // Alt+Escape (ignored); any other incomplete sequence, string or character is dropped, so that
  // a stalled sequence never holds back the keys after it (should its tail still come, it
  // decodes as what it is, typically characters). next() returns the result.
  void timeout();

  // Forgets every byte held and every key not yet taken (typed-ahead input is discarded).
  void clear();

 private:
  // One decoding step at the front of the held bytes.
  struct Step {
    // Skip, SkipString: drop, and keep dropping the rest of an over-long sequence or control
    // string as it arrives.
    enum class Kind : std::uint8_t { Key, Drop, Skip, SkipString, NeedMore } kind;
    std::size_t length = 0;           // bytes consumed (Key, Drop, Skip, SkipString)
    Key key{};                        // Key
    Pending waiting = Pending::None;  // NeedMore

    static Step Emit(std::size_t length, Key key) { return Step{Kind::Key, length, key, Pending::None}; }
    static Step Dropped(std::size_t length) { return Step{Kind::Drop, length, {}, Pending::None}; }
    static Step Wait(Pending why) { return Step{Kind::NeedMore, 0, {}, why}; }
    static Step Maybe(std::size_t length, std::optional<Key> key) { return key ? Emit(length, *key) : Dropped(length); }
  };
  Step decode() const;
  // The step at p[0..n), n >= 1. `alt`: the unit follows an Alt prefix (ESC ESC [ ...).
  static Step DecodeAt(const std::uint8_t* p, std::size_t n, bool alt);
  // Its parts: a unit that is no ESC; ESC and what follows; a CSI or SS3 sequence; a control
  // string (p[0] ESC, p[1] its introducer, n > 2).
  static Step DecodeByte(const std::uint8_t* p, std::size_t n);
  static Step DecodeEscape(const std::uint8_t* p, std::size_t n, bool alt);
  static Step DecodeSequence(const std::uint8_t* p, std::size_t n, bool alt);
  static Step DecodeString(const std::uint8_t* p, std::size_t n);
  void consume(std::size_t n);

  enum class Skipping : std::uint8_t {
    None,
    Sequence,  // inside an over-long CSI: drop bytes up to its final byte
    String,    // inside an over-long control string: drop bytes up to its terminator
  };

  std::vector<std::uint8_t> bytes_;  // fed, not yet decoded, from start_ on
  std::size_t start_ = 0;            // first byte not yet decoded
  std::optional<Key> resolved_;      // the key timeout() made, handed out before anything else
  Skipping skipping_ = Skipping::None;
};

}  // namespace torvek::platform
