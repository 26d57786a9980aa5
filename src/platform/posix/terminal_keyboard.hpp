// The keyboard of a terminal: keys read from its file descriptor and decoded (DecodingKeyboard).
//
// Owns the reading and the waiting on the descriptor: poll(2) and read(2), beside the wake
// descriptor of the signal handlers. It does not own the descriptor (never closes it) and
// does not set the terminal's modes: the caller puts it in raw mode first (VMIN 1, VTIME 0;
// ICRNL off, so that Enter arrives as CR).
//
// Contract: DecodingKeyboard's (its bounds, key_waiting(), the end of input, a change of the
// screen, wait_for_key()), and:
// - End of file, EIO (the terminal hung up) or another read error ends the input for good.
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
// - Nothing is read before the first call; the descriptor may also be a pipe or a socket.
// - Every wait goes through the poll function given at construction (poll(2) by default), its
//   first call with the whole bound as the timeout (one taken up again after an interruption
//   with what is left of it): a test's stand-in that keeps its own time sees each bound asked
//   for and decides when bytes arrive.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/decoding_keyboard.hpp"

namespace torvek::platform {

class TerminalKeyboard final : public DecodingKeyboard {
 public:
  // poll(2), or a stand-in with the same contract.
  using PollFunction = std::function<int(pollfd* fds, nfds_t count, int timeout_ms)>;

  explicit TerminalKeyboard(int fd, std::function<bool()> on_interrupt = {}, int wake_fd = -1,
                            PollFunction poll = ::poll);

  // The next `bytes` bytes read were typed while CR was still turned into LF (ICRNL).
  void set_cooked_typeahead(std::size_t bytes) { cooked_left_ = bytes; }
  // Keys typed that never reach the descriptor (the terminal made signals of them): decoded
  // before whatever is read after them. Given from the hook, they end the wait it interrupted.
  void add_typed(std::string_view bytes);

  // Drops what the terminal holds (tcflush TCIFLUSH), whatever is still readable at once (for
  // descriptors that are no terminal), and every byte and key decoded or half-decoded here.
  void discard_typeahead() override;

 private:
  // Waits up to timeout_ms for bytes, and feeds what one read(2) returns to the decoder.
  // ScreenChanged: the hook said so; nothing was read.
  Arrival read_some(int timeout_ms) override;
  // Calls the hook; true when the screen changed (now, or earlier and not yet reported).
  bool interrupted();

  int fd_;
  std::function<bool()> on_interrupt_;  // called after each EINTR or wake-up; may be empty
  int wake_fd_;                         // polled beside fd_; -1 when there is none
  PollFunction poll_;
  std::size_t cooked_left_ = 0;  // bytes still to read that came through ICRNL
  bool typed_added_ = false;     // add_typed() fed the decoder since the wait began
};

}  // namespace torvek::platform
