// Reading keys from a terminal: poll for bytes, read what is there, decode, and bound the waits
// for the rest of an escape sequence.
#include "platform/terminal_keyboard.hpp"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace torvek::platform {

namespace {

// One read takes what is there up to this much: a burst of typing or a paste arrives in a few
// reads, and one key's bytes (at most a dozen) never need more than one.
constexpr std::size_t kReadSize = 4096;
// discard_typeahead() reads at most this many times: what keeps coming beyond 256 KiB is not
// type-ahead but a stream, and the discard must end.
constexpr int kMaxDiscardReads = 64;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, std::function<bool()> on_interrupt, int wake_fd, PollFunction poll)
    : fd_(fd), on_interrupt_(std::move(on_interrupt)), wake_fd_(wake_fd), poll_(std::move(poll)) {}

void TerminalKeyboard::add_typed(std::string_view bytes) {
  decoder_.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  typed_added_ = true;  // a wait the hook interrupted ends: the key is there
}

bool TerminalKeyboard::interrupted() {
  if (on_interrupt_ && on_interrupt_()) screen_changed_ = true;
  return screen_changed_;
}

TerminalKeyboard::ReadResult TerminalKeyboard::read_some(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  // The first wait is the whole bound; one taken up again after an interruption is what is left
  // of it, rounded up, so that no wait ends before its bound.
  bool first = true;
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms > 0 && !std::exchange(first, false)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll_(fds, wake_fd_ >= 0 ? 2 : 1, wait);
    if (ready < 0) {
      if (errno == EINTR) {
        const bool changed = interrupted();
        if (std::exchange(typed_added_, false)) return ReadResult::Data;
        if (changed) return ReadResult::ScreenChanged;
        continue;
      }
      return ReadResult::Ended;  // EBADF, ENOMEM, ...: nothing more can be read
    }
    if (ready == 0) return ReadResult::Timeout;
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
      const bool changed = interrupted();
      const bool typed = std::exchange(typed_added_, false);
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
        if (typed) return ReadResult::Data;
        if (changed) return ReadResult::ScreenChanged;
        continue;
      }
    }
    const pollfd& pfd = fds[0];
    if (pfd.revents & POLLNVAL) return ReadResult::Ended;
    // POLLIN, or POLLHUP/POLLERR: read() tells data from the end.
    std::array<std::uint8_t, kReadSize> buf;
    const ssize_t got = read(fd_, buf.data(), buf.size());
    if (got > 0) {
      // Typed before raw mode: the LF that ICRNL made of an Enter is that Enter again.
      const std::size_t cooked = std::min(cooked_left_, static_cast<std::size_t>(got));
      for (std::size_t i = 0; i < cooked; ++i)
        if (buf[i] == '\n') buf[i] = '\r';
      cooked_left_ -= cooked;
      decoder_.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(got)));
      return ReadResult::Data;
    }
    if (got < 0 && errno == EINTR) {
      const bool changed = interrupted();
      if (std::exchange(typed_added_, false)) return ReadResult::Data;
      if (changed) return ReadResult::ScreenChanged;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor that had nothing after all: wait again, within the bound.
      if (timeout_ms == 0) return ReadResult::Timeout;
      if (timeout_ms > 0 && Clock::now() >= deadline) return ReadResult::Timeout;
      continue;
    }
    return ReadResult::Ended;  // 0: end of file; EIO: the terminal went away
  }
}

bool TerminalKeyboard::fill(bool block) {
  for (;;) {
    if (ahead_) return true;
    ahead_ = decoder_.next();
    if (ahead_) return true;
    const KeyDecoder::Pending pending = decoder_.pending();
    if (ended_) {
      // Nothing more will come: what is held is all there is.
      if (pending == KeyDecoder::Pending::None) return false;
      decoder_.timeout();
      continue;
    }
    // Without `block` only what is readable now: a key whose bytes are not all there is not
    // waited for (the caller shows what it has first; next_key() waits for it).
    int wait = 0;
    switch (pending) {
      case KeyDecoder::Pending::None: wait = block ? -1 : 0; break;
      case KeyDecoder::Pending::Escape: wait = block ? kEscapeWaitMs : 0; break;
      case KeyDecoder::Pending::Sequence: wait = block ? kSequenceWaitMs : 0; break;
    }
    switch (read_some(wait)) {
      case ReadResult::Data:
        break;
      case ReadResult::Timeout:
        if (!block) return false;
        decoder_.timeout();
        break;
      case ReadResult::Ended:
        ended_ = true;
        break;
      case ReadResult::ScreenChanged:
        // Reported between keys; a key half read is waited for first (it is all but there).
        if (pending == KeyDecoder::Pending::None) return false;
        break;
    }
  }
}

std::optional<Key> TerminalKeyboard::next_key() {
  if (!ahead_ && std::exchange(screen_changed_, false)) return PlainKey(KeyKind::ScreenChanged);
  if (fill(true)) return std::exchange(ahead_, std::nullopt);
  if (std::exchange(screen_changed_, false)) return PlainKey(KeyKind::ScreenChanged);
  return std::nullopt;
}

bool TerminalKeyboard::key_waiting() {
  const bool got = fill(false);
  return got || screen_changed_ || ended_;
}

void TerminalKeyboard::discard_typeahead() {
  // Fails harmlessly (ENOTTY) on a pipe or socket; the reads below empty those.
  tcflush(fd_, TCIFLUSH);
  cooked_left_ = 0;
  for (int reads = 0; reads < kMaxDiscardReads && !ended_; ++reads) {
    const ReadResult r = read_some(0);
    if (r == ReadResult::Ended) ended_ = true;
    if (r != ReadResult::Data) break;
    decoder_.clear();  // keep the held bytes small during a long burst
  }
  decoder_.clear();
  ahead_.reset();
}

void TerminalKeyboard::wait_for_key() {
  std::optional<Key> key;
  do {
    key = next_key();
  } while (key && key->kind == KeyKind::ScreenChanged);
}

}  // namespace torvek::platform
