// Reading keys from a terminal: poll for bytes and read what is there; the decoding and the
// bounds of the waits are DecodingKeyboard's.
#include "platform/posix/terminal_keyboard.hpp"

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
  feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  typed_added_ = true;  // a wait the hook interrupted ends: the key is there
}

bool TerminalKeyboard::interrupted() {
  if (on_interrupt_ && on_interrupt_()) mark_screen_changed();
  return screen_changed();
}

TerminalKeyboard::Arrival TerminalKeyboard::read_some(int timeout_ms) {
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
        if (std::exchange(typed_added_, false)) return Arrival::Data;
        if (changed) return Arrival::ScreenChanged;
        continue;
      }
      return Arrival::Ended;  // EBADF, ENOMEM, ...: nothing more can be read
    }
    if (ready == 0) return Arrival::Timeout;
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
      const bool changed = interrupted();
      const bool typed = std::exchange(typed_added_, false);
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
        if (typed) return Arrival::Data;
        if (changed) return Arrival::ScreenChanged;
        continue;
      }
    }
    const pollfd& pfd = fds[0];
    if (pfd.revents & POLLNVAL) return Arrival::Ended;
    // POLLIN, or POLLHUP/POLLERR: read() tells data from the end.
    std::array<std::uint8_t, kReadSize> buf;
    const ssize_t got = read(fd_, buf.data(), buf.size());
    if (got > 0) {
      // Typed before raw mode: the LF that ICRNL made of an Enter is that Enter again.
      const std::size_t cooked = std::min(cooked_left_, static_cast<std::size_t>(got));
      for (std::size_t i = 0; i < cooked; ++i)
        if (buf[i] == '\n') buf[i] = '\r';
      cooked_left_ -= cooked;
      feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(got)));
      return Arrival::Data;
    }
    if (got < 0 && errno == EINTR) {
      const bool changed = interrupted();
      if (std::exchange(typed_added_, false)) return Arrival::Data;
      if (changed) return Arrival::ScreenChanged;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor that had nothing after all: wait again, within the bound.
      if (timeout_ms == 0) return Arrival::Timeout;
      if (timeout_ms > 0 && Clock::now() >= deadline) return Arrival::Timeout;
      continue;
    }
    return Arrival::Ended;  // 0: end of file; EIO: the terminal went away
  }
}

void TerminalKeyboard::discard_typeahead() {
  // Fails harmlessly (ENOTTY) on a pipe or socket; the reads below empty those.
  tcflush(fd_, TCIFLUSH);
  cooked_left_ = 0;
  for (int reads = 0; reads < kMaxDiscardReads && !ended(); ++reads) {
    const Arrival r = read_some(0);
    if (r == Arrival::Ended) end_input();
    if (r != Arrival::Data) break;
    forget_held();  // keep the held bytes small during a long burst
  }
  forget_held();
}

}  // namespace torvek::platform
