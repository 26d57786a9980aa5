// The keyboard of a terminal: keys read from its file descriptor and decoded by KeyDecoder.
//
// Owns the reading and the waiting: poll(2) and read(2) on the descriptor, and the two bounds
// that tell a lone Escape from a sequence. It does not own the descriptor (never closes it) and
// does not set the terminal's modes: the caller puts it in raw mode first (VMIN 1, VTIME 0;
// ICRNL off, so that Enter arrives as CR).
//
// Contract:
// - next_key() blocks until a whole key is decoded. After an ESC, and after ESC with an
//   introducer alone (ESC [, ESC O, ESC ], ...), it waits at most kEscapeWaitMs for more bytes,
//   else they are the Escape key or Alt with that key; further inside a sequence, a control
//   string or a UTF-8 character it waits at most kSequenceWaitMs per byte, else what came is
//   dropped.
// - End of file, EIO (the terminal hung up) or another read error ends the input for good:
//   next_key() returns std::nullopt from then on, and wait_for_key() returns at once.
// - A signal that interrupts a wait (EINTR) calls the hook given at construction, if any. The
//   hook may draw on the screen. So does a byte on the wake descriptor (a signal handler's
//   self-pipe), which a wait polls beside the terminal: a signal that came just before the wait
//   began is not missed. The hook empties the wake descriptor. When it answers true (the screen
//   changed: a new size, or a redraw after a stop), next_key() returns KeyKind::ScreenChanged
//   as soon as no key is half read; otherwise the wait goes on (for its remaining time, when
//   bounded).
// - Bytes typed before raw mode took effect went through the terminal's cooked settings, where
//   CR became LF: after set_cooked_typeahead(n), an LF among the next n bytes read is Enter.
//   Keys the cooked settings turned into signals come back through add_typed().
// - wait_for_key() takes one key as next_key() does: every decoded key counts, KeyKind::Ignored
//   ones included; terminal noise that decodes to no key (reports, paste markers) and a change
//   of the screen do not.
// - Nothing is read before the first call; the descriptor may also be a pipe or a socket.
// - Every wait goes through the poll function given at construction (poll(2) by default), its
//   first call with the whole bound as the timeout (one taken up again after an interruption
//   with what is left of it): a test's stand-in that keeps its own time sees each bound asked
//   for and decides when bytes arrive.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>

#include "platform/interfaces.hpp"
#include "platform/key_decoder.hpp"

namespace torvek::platform {

class TerminalKeyboard final : public Keyboard {
 public:
  // How long an ESC waits for the byte that would make it a sequence or an Alt key, and ESC with
  // an introducer for the byte that would make it a sequence (not Alt with the introducer, then
  // a key of its own). A terminal writes a whole sequence at once, so its bytes arrive together
  // even over ssh; a person cannot press two keys within 40 ms. (Other programs use 30 to 50.)
  static constexpr int kEscapeWaitMs = 40;
  // How long a started sequence (ESC [, ESC O, a UTF-8 lead byte) waits for each further byte
  // before it is given up: long enough for a slow link that split it.
  static constexpr int kSequenceWaitMs = 400;

  // poll(2), or a stand-in with the same contract.
  using PollFunction = std::function<int(pollfd* fds, nfds_t count, int timeout_ms)>;

  explicit TerminalKeyboard(int fd, std::function<bool()> on_interrupt = {}, int wake_fd = -1,
                            PollFunction poll = ::poll);

  // The next `bytes` bytes read were typed while CR was still turned into LF (ICRNL).
  void set_cooked_typeahead(std::size_t bytes) { cooked_left_ = bytes; }
  // Keys typed that never reach the descriptor (the terminal made signals of them): decoded
  // before whatever is read after them. Given from the hook, they end the wait it interrupted.
  void add_typed(std::string_view bytes);

  std::optional<Key> next_key() override;
  // True when a key is decoded and waiting, or the input has ended: next_key() will not block.
  // Bytes already readable are read and decoded first; a key whose bytes are not all there yet
  // (a lone ESC, the rest of a sequence or character on its way) is not waited for: false, so
  // that the editor shows what it has at once, and next_key() waits for that key.
  bool key_waiting() override;
  // Drops what the terminal holds (tcflush TCIFLUSH), whatever is still readable at once (for
  // descriptors that are no terminal), and every byte and key decoded or half-decoded here.
  void discard_typeahead() override;
  void wait_for_key() override;

 private:
  enum class ReadResult { Data, Timeout, Ended, ScreenChanged };
  // Waits up to timeout_ms (negative: no bound; 0: only what is there) for bytes, and feeds
  // what one read(2) returns to the decoder. ScreenChanged: the hook said so; nothing was read.
  ReadResult read_some(int timeout_ms);
  // Calls the hook; true when it says the screen changed.
  bool interrupted();
  // Makes ahead_ hold a key if one can be had: waiting for it when `block`, else from what is
  // readable now. False when there is none (or the input has ended).
  bool fill(bool block);

  int fd_;
  std::function<bool()> on_interrupt_;  // called after each EINTR or wake-up; may be empty
  int wake_fd_;                         // polled beside fd_; -1 when there is none
  PollFunction poll_;
  KeyDecoder decoder_;
  std::optional<Key> ahead_;  // a key decoded by key_waiting() and not yet taken
  bool ended_ = false;        // end of file or a read error: no byte will come any more
  bool screen_changed_ = false;  // the hook said so; next_key() reports it
  std::size_t cooked_left_ = 0;  // bytes still to read that came through ICRNL
  bool typed_added_ = false;     // add_typed() fed the decoder since the wait began
};

}  // namespace torvek::platform
