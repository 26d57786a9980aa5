// A keyboard whose keys are decoded from the bytes a terminal sends: the one loop of decoding,
// waiting and timing out that every such keyboard runs (a terminal's, posix/terminal_keyboard;
// the page's, web/web_platform).
//
// DecodingKeyboard owns the KeyDecoder, the key decoded ahead, the end of the input and the
// change of the screen that a wait reported. A keyboard derived from it owns the bytes: how to
// wait for them and read them (read_some), and how to drop those typed ahead.
//
// Contract (the Keyboard's, for a terminal):
// - next_key() blocks until a whole key is decoded. After an ESC, and after ESC with an
//   introducer alone (ESC [, ESC O, ESC ], ...), it waits at most kEscapeWaitMs for more bytes,
//   else they are the Escape key or Alt with that key; further inside a sequence, a control
//   string or a UTF-8 character it waits at most kSequenceWaitMs per byte, else what came is
//   dropped (KeyDecoder::timeout()).
// - key_waiting() is true when a key is decoded and waiting, the screen changed or the input has
//   ended: next_key() will not block. Bytes already there are read and decoded first; a key whose
//   bytes are not all there yet (a lone ESC, the rest of a sequence or character on its way) is
//   not waited for: false, so that the editor shows what it has at once, and next_key() waits
//   for that key.
// - The end of the input (read_some() said so) is for good: what is held is decoded as if every
//   wait had run out, then next_key() returns std::nullopt, and wait_for_key() returns at once.
// - A change of the screen (read_some() said so, or mark_screen_changed()) is reported by
//   next_key() as KeyKind::ScreenChanged as soon as no key is half read: a key half read is
//   waited for first (it is all but there).
// - wait_for_key() takes one key as next_key() does: every decoded key counts, KeyKind::Ignored
//   ones included; terminal noise that decodes to no key (reports, paste markers) and a change
//   of the screen do not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/interfaces.hpp"
#include "platform/key_decoder.hpp"

namespace torvek::platform {

class DecodingKeyboard : public Keyboard {
 public:
  // How long an ESC waits for the byte that would make it a sequence or an Alt key, and ESC with
  // an introducer for the byte that would make it a sequence (not Alt with the introducer, then
  // a key of its own). A terminal writes a whole sequence at once, so its bytes arrive together
  // even over ssh; a person cannot press two keys within 40 ms. (Other programs use 30 to 50.)
  static constexpr int kEscapeWaitMs = 40;
  // How long a started sequence (ESC [, ESC O, a UTF-8 lead byte) waits for each further byte
  // before it is given up: long enough for a slow link that split it.
  static constexpr int kSequenceWaitMs = 400;

  std::optional<Key> next_key() final;
  bool key_waiting() final;
  void wait_for_key() final;

 protected:
  // What a wait for bytes came to.
  enum class Arrival : std::uint8_t {
    Data,           // bytes were fed (feed()), or a key handed over some other way
    Timeout,        // the bound passed, nothing came
    Ended,          // no byte will ever come
    ScreenChanged,  // the screen changed meanwhile; nothing was read
  };
  // Waits up to `timeout_ms` (negative: no bound; 0: only what is there already) for bytes and
  // feeds them to the decoder.
  virtual Arrival read_some(int timeout_ms) = 0;

  void feed(std::span<const std::uint8_t> bytes) { decoder_.feed(bytes); }
  // The screen changed: next_key() reports it (see the contract).
  void mark_screen_changed() { screen_changed_ = true; }
  bool screen_changed() const { return screen_changed_; }
  // Forgets every byte and key held, decoded or half decoded (typed-ahead input discarded).
  void forget_held() {
    decoder_.clear();
    ahead_.reset();
  }
  void end_input() { ended_ = true; }
  bool ended() const { return ended_; }

 private:
  // Makes ahead_ hold a key if one can be had: waiting for it when `block`, else from what is
  // there now. False when there is none (or the input has ended).
  bool fill(bool block);

  KeyDecoder decoder_;
  std::optional<Key> ahead_;     // a key decoded by key_waiting() and not yet taken
  bool ended_ = false;           // no byte will come any more
  bool screen_changed_ = false;  // next_key() reports it
};

}  // namespace torvek::platform
