// The real standard streams of a POSIX system: FdStreams, the standard input (fd 0) and the
// standard output (fd 1) of the run, read and written through their descriptors.
//
// Contract:
//   Input: the run takes only the bytes it uses, so that whatever reads the same input after it
//   (the next command of a script, `{ torvek; torvek; } < answers`) finds every byte the run did
//   not use. How depends on what the input is, decided once at construction:
//     - seekable (a file): read in blocks of kBufferSize; give_back_input() sets the offset back
//       to just after the last byte that read_byte() returned;
//     - a pipe or FIFO, where the system can look at one (Linux, sys::CanLookAtPipes): each block
//       is looked at without being taken (tee(2) into a private pipe) and taken (read(2)) only
//       once read_byte() has returned all of it; give_back_input() takes the part of the last
//       block that was returned. So a pipe costs three system calls per 64 KiB block, not one
//       per byte;
//     - a stream socket: the same through recv(MSG_PEEK);
//     - anything else, a pipe in the POSIX build among them: one read(2) per byte, so nothing
//       is taken ahead either.
//     EINTR is retried; a read error counts as the end of the input (the run then ends with
//     "Input past end of file"). give_back_input() is idempotent; the destructor calls it.
//   Waits: before read_byte() waits for input that has not come yet, the wait hook runs (the
//     platform gives one that sends the screen's buffered drawing and this output); without a
//     hook the output alone is sent. So a program that drives the run through pipes sees each
//     prompt before the run waits for its answer, while output with no wait in between still
//     goes out in large writes. A seekable input never makes the run wait.
//   Output: write() buffers; flush() sends the buffer, and so do a wait for input, the next
//     byte asked for once the buffer holds kBufferSize bytes, and the destructor. A refused write
//     loses the rest of the buffer, the first errno is kept for write_error(), and the run goes
//     on. A reader that closed the pipe makes a write fail with EPIPE: the SIGPIPE the system
//     sends with it ends nothing (the ending signals' handler tells it from one sent by another
//     process, signals.hpp; without that handler, in a test, SIGPIPE is ignored from the
//     construction on).
//   Answers: the run answers each byte it takes (the echo, a message, the next prompt, the sum)
//     before it asks for the next one or flushes. From a byte returned, or a write, until the
//     next read_byte(), flush() or the end, the run is answering: it never waits then (its
//     writes go into the buffer's reserve, kAnswerReserve beyond kBufferSize, and only the next
//     byte asked for sends a full buffer), and an ending signal that comes then is put off
//     (DeferEnd) to that point, microseconds later, where the streams raise it again. So
//     whenever a signal ends the run, the output sent is exactly what the input taken produced:
//     no answer cut in the middle of a text, no byte taken whose answer is lost. The one
//     exception: a single answer longer than the reserve (a NO87 value of kilobytes written
//     before the first byte is read) is sent while it is written, and a signal then cuts it.
//   Ending signals: SettleFromSignal() is the end of the standard streams for a signal handler,
//     async-signal-safe: it sends what the output buffer holds and has not sent yet, and gives
//     the input back as give_back_input() does. The state it reads is published atomically:
//     bytes count as written once write() has copied them into the buffer (then the buffer's
//     length is stored, with release order), and the few steps that move bytes and then record
//     it (a write(2) of the buffer, the taking of used input) run with the ending signals
//     blocked (SettlingSignalsBlocked), so the handler never sends a byte twice or takes one
//     twice. A flush waits for a full pipe with the signals open, and writes to it only what
//     fits at once. The handlers that call it are those of every ending signal (signals.hpp).
//   input_is_console()/output_is_console(): isatty, decided once at construction.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/interfaces.hpp"

namespace torvek::platform {

class FdStreams final : public Streams {
 public:
  // 64 KiB: a megabyte of input costs 16 blocks; the whole output of a normal run is one write.
  // It is also the capacity of a Linux pipe, so one tee(2) into the private pipe fits.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // How long SettleFromSignal() waits for a destination that accepts nothing (a reader that
  // stopped reading) before it gives up the rest: the process is ending and must not hang.
  static constexpr int kSignalSendPatienceMs = 1000;
  // Room beyond kBufferSize for the answer to one byte, written before the next byte is asked
  // for. An answer holds at most 255 characters; its echo, a message ("Overflow", "Redo from
  // start") and the next prompt, or the sum and a report, are a few hundred bytes: 4 KiB holds
  // the longest of them several times over.
  static constexpr std::size_t kAnswerReserve = 4 * 1024;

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

  // What runs before a wait for input (see the contract); replaces the default, flush().
  void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }
  // Leaves the input just after the last byte read_byte() returned (see the contract).
  void give_back_input();

  // The standard streams' end for a signal handler: the FdStreams constructed last (the
  // process's own) sends its output and gives its input back. Async-signal-safe; does nothing
  // when called again from a handler that interrupted it.
  static void SettleFromSignal();
  // For a signal handler: true when the run is answering a byte (see the contract), and then
  // the end by `sig` is put off to the end of that answer, where the streams raise it again.
  // Async-signal-safe.
  static bool DeferEnd(int sig);

 private:
  // What the input is (the contract above), decided at construction.
  enum class InputKind : std::uint8_t { None, Seekable, Pipe, Socket, Bytewise };
  // What kind of input `fd` is, `st` its file's type where `has_type`; for a seekable one,
  // `offset` gets its offset.
  static InputKind ClassifyInput(int fd, bool has_type, const struct stat& st, std::int64_t* offset);

  void fill_input();           // in_buf_ holds unread bytes afterwards, or the input ended
  bool peek_block(bool wait);  // a pipe or socket block into in_buf_; false: would wait
  void take_used_input();      // a pipe or socket: the returned bytes are read for good
  void before_wait();
  // The end of an answer: the run is no longer answering, and a signal put off meanwhile is
  // raised again now.
  static void EndOfAnswer();
  void send_from_signal();
  void give_back_from_signal();

  int input_fd_;
  int output_fd_;
  bool input_console_;
  bool output_console_;
  bool output_never_blocks_;  // a regular file: the whole buffer in one write(2)
  InputKind input_kind_ = InputKind::None;
  bool input_ended_ = false;         // end of input (or a read error) seen; never read again
  int peek_pipe_[2] = {-1, -1};      // the private pipe a pipe's blocks are looked at through
  std::function<void()> wait_hook_;  // empty: before_wait() flushes the output only
  std::size_t in_pos_ = 0;           // next unread byte in in_buf_
  std::size_t in_len_ = 0;           // valid bytes in in_buf_
  // Published to SettleFromSignal(). Seekable: the file offset just after the last byte
  // returned. Pipe, Socket: how many bytes of in_buf_ were returned and are not yet taken.
  std::atomic<std::int64_t> in_mark_{0};
  std::atomic<std::size_t> out_len_{0};   // bytes in out_buf_ (the sent ones included)
  std::atomic<std::size_t> out_sent_{0};  // bytes of out_buf_ already sent
  int write_error_ = 0;                   // errno of the first refused write, 0 when none
  std::array<std::uint8_t, kBufferSize> in_buf_;
  std::array<std::uint8_t, kBufferSize + kAnswerReserve> out_buf_;
};

}  // namespace torvek::platform
