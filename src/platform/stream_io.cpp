#include "platform/stream_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace torvek::platform {

namespace {

// Waits until `fd` is ready for `events`. Only reached for a descriptor someone left in
// non-blocking mode (EAGAIN); a blocking one never needs it.
void WaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int WriteFully(int fd, const void* bytes, std::size_t count) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n > 0) {
      data += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitReady(fd, POLLOUT);
    } else {
      return n < 0 ? errno : EIO;  // a write of nothing would repeat for ever
    }
  }
  return 0;
}

FdStreams::FdStreams(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_console_(::isatty(input_fd) == 1),
      output_console_(::isatty(output_fd) == 1) {
  // A closed pipe shows as EPIPE from write(), remembered like any refused write.
  std::signal(SIGPIPE, SIG_IGN);
}

FdStreams::~FdStreams() { flush(); }

void FdStreams::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t count = bytes.size();
  while (count > 0) {
    if (out_len_ == out_buf_.size()) flush();
    const std::size_t n = std::min(count, out_buf_.size() - out_len_);
    std::memcpy(out_buf_.data() + out_len_, data, n);
    out_len_ += n;
    data += n;
    count -= n;
  }
}

void FdStreams::flush() {
  if (out_len_ == 0) return;
  // A refused write loses the rest; the first refusal is what the end of the run reports.
  const int error = WriteFully(output_fd_, out_buf_.data(), out_len_);
  if (error != 0 && write_error_ == 0) write_error_ = error;
  out_len_ = 0;
}

int FdStreams::read_byte() {
  while (in_pos_ == in_len_) {
    if (input_ended_) return -1;
    const ssize_t n = ::read(input_fd_, in_buf_.data(), in_buf_.size());
    if (n > 0) {
      in_pos_ = 0;
      in_len_ = static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitReady(input_fd_, POLLIN);
    } else {
      // End of input, or an input that cannot be read: both end the input for good (a terminal
      // could deliver more after an end-of-file, but the program reads no further).
      input_ended_ = true;
    }
  }
  return in_buf_[in_pos_++];
}

std::optional<Key> StreamKeyboard::next_key() {
  const int byte = streams_.read_byte();
  if (byte < 0) return std::nullopt;
  return KeyFromByte(static_cast<std::uint8_t>(byte));
}

std::vector<std::string> SystemProcess::environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace torvek::platform
