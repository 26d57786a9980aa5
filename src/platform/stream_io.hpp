// The real standard streams, and the platform pieces of a run that has no terminal to talk to.
//
// FdStreams: the standard input (fd 0) read through a 64 KiB buffer, the standard output (fd 1)
// written through a 64 KiB buffer. Contract:
//   - read_byte() costs a system call per buffer, not per byte; EINTR is retried; a read error
//     counts as the end of the input (the run then ends with "Input past end of file").
//   - write() never fails and never blocks the run on a refused write: the bytes are lost, the
//     first errno is kept for write_error(), and the run goes on. SIGPIPE is ignored from the
//     construction on, so a reader that closed the pipe cannot kill the process mid-write.
//   - flush() sends the buffer; a full buffer is sent as well, and the destructor sends the rest.
//   - input_is_console()/output_is_console(): isatty, decided once at construction.
// NullScreen: a Screen that shows nothing (25 x 80), for StreamMode without a terminal.
// StreamKeyboard: the bytes of a Streams' standard input as keys (KeyFromByte); always "waiting",
//   so the line editor places its characters only in groups of 16 or at a key that is none.
// SystemProcess: the environment of this process; Ctrl+C handling is left alone here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/interfaces.hpp"

namespace torvek::platform {

// Writes all `count` bytes to `fd`, retrying after EINTR and waiting on a descriptor left in
// non-blocking mode. Returns 0, or the errno of the refusal (EIO for a write of nothing), after
// which the rest is lost. Async-signal-safe: the terminal's signal handlers use it too.
int WriteFully(int fd, const void* bytes, std::size_t count);

class FdStreams final : public Streams {
 public:
  // 64 KiB: a megabyte of input costs 16 reads; the whole output of a normal run is one write.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  FdStreams(int input_fd = 0, int output_fd = 1);
  ~FdStreams() override;
  FdStreams(const FdStreams&) = delete;
  FdStreams& operator=(const FdStreams&) = delete;

  void write(std::span<const std::uint8_t> bytes) override;
  void flush() override;
  int read_byte() override;
  bool input_is_console() const override { return input_console_; }
  bool output_is_console() const override { return output_console_; }
  int write_error() const override { return write_error_; }

 private:
  int input_fd_;
  int output_fd_;
  bool input_console_;
  bool output_console_;
  bool input_ended_ = false;   // end of input (or a read error) seen; never read again
  std::size_t in_pos_ = 0;     // next unread byte in in_buf_
  std::size_t in_len_ = 0;     // valid bytes in in_buf_
  std::size_t out_len_ = 0;    // bytes waiting in out_buf_
  int write_error_ = 0;        // errno of the first refused write, 0 when none
  std::array<std::uint8_t, kBufferSize> in_buf_;
  std::array<std::uint8_t, kBufferSize> out_buf_;
};

class NullScreen final : public Screen {
 public:
  ScreenSize size() override { return ScreenSize{25, 80}; }
  void put(int, int, std::uint8_t) override {}
  void clear() override {}
  void scroll_up(int, int) override {}
  void show_cursor(int, int, CursorShape) override {}
  void hide_cursor() override {}
  void bell() override {}
  void flush() override {}
  void finish(int, int) override {}
};

class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(Streams& streams) : streams_(streams) {}

  std::optional<Key> next_key() override;
  // Redirected input always counts as typed ahead.
  bool key_waiting() override { return true; }
  // Nobody types ahead into a file, and no key can answer a prompt from one.
  void discard_typeahead() override {}
  void wait_for_key() override {}

 private:
  Streams& streams_;
};

class SystemProcess final : public Process {
 public:
  std::vector<std::string> environment() override;
  void break_handling_off() override {}
  void restore() override {}
};

}  // namespace torvek::platform
