// The real standard streams, and the platform pieces of a run that has no terminal to talk to.
//
// FdStreams: the standard input (fd 0) and the standard output (fd 1) of the run. Contract:
//   Input: the run takes only the bytes it uses, so that whatever reads the same input after it
//   (the next command of a script, `{ torvek; torvek; } < answers`) finds every byte the run did
//   not use. How depends on what the input is, decided once at construction:
//     - seekable (a file): read in blocks of kBufferSize; give_back_input() sets the offset back
//       to just after the last byte that read_byte() returned;
//     - a pipe or FIFO: each block is looked at without being taken (tee(2) into a private pipe)
//       and taken (read(2)) only once read_byte() has returned all of it; give_back_input()
//       takes the part of the last block that was returned;
//     - a stream socket: the same through recv(MSG_PEEK);
//     - anything else: one read(2) per byte.
//     So a pipe costs three system calls per 64 KiB block, not one per byte. EINTR is retried;
//     a read error counts as the end of the input (the run then ends with "Input past end of
//     file"). give_back_input() is idempotent; the destructor calls it.
//   Waits: before read_byte() waits for input that has not come yet, the wait hook runs (the
//     platform gives one that sends the screen's buffered drawing and this output); without a
//     hook the output alone is sent. So a program that drives the run through pipes sees each
//     prompt before the run waits for its answer, while output with no wait in between still
//     goes out in large writes. A seekable input never makes the run wait.
//   Output: write() buffers up to kBufferSize bytes; flush() sends them, and so do a full buffer,
//     a wait for input and the destructor. A refused write loses the rest of the buffer, the
//     first errno is kept for write_error(), and the run goes on. SIGPIPE is ignored from the
//     construction on, so a reader that closed the pipe cannot kill the process mid-write.
//   Ending signals: SettleFromSignal() is the end of the standard streams for a signal handler,
//     async-signal-safe: it sends what the output buffer holds and has not sent yet, and gives
//     the input back as give_back_input() does. The state it reads is published atomically:
//     bytes count as written once write() has copied them into the buffer (then the buffer's
//     length is stored, with release order), and the few steps that move bytes and then record
//     it (a write(2) of the buffer, the taking of used input) run with the ending signals
//     blocked, so the handler never sends a byte twice or takes one twice. A flush waits for
//     a full pipe with the signals open, and writes to it only what fits at once.
//   input_is_console()/output_is_console(): isatty, decided once at construction.
// StreamEndingSignals: handlers for every ending signal (EndingSignals()) that settle the
//   standard streams and then end the process by the signal, for a run that has no terminal
//   session (a terminal session's own handlers call SettleFromSignal()).
// NullScreen and StreamKeyboard (stream_keys.hpp): the screen of StreamMode without a terminal,
//   and the bytes of the standard input as keys.
// SystemProcess: the environment of this process; Ctrl+C handling is left alone here.
#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/interfaces.hpp"
#include "platform/stream_keys.hpp"

namespace torvek::platform {

// Writes all `count` bytes to `fd`, retrying after EINTR and waiting on a descriptor left in
// non-blocking mode. Returns 0, or the errno of the refusal (EIO for a write of nothing), after
// which the rest is lost. Async-signal-safe: the terminal's signal handlers use it too.
int WriteFully(int fd, const void* bytes, std::size_t count);

class FdStreams final : public Streams {
 public:
  // 64 KiB: a megabyte of input costs 16 blocks; the whole output of a normal run is one write.
  // It is also the capacity of a Linux pipe, so one tee(2) into the private pipe fits.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // How long SettleFromSignal() waits for a destination that accepts nothing (a reader that
  // stopped reading) before it gives up the rest: the process is ending and must not hang.
  static constexpr int kSignalSendPatienceMs = 1000;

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

 private:
  // What the input is (the contract above), decided at construction.
  enum class InputKind : std::uint8_t { None, Seekable, Pipe, Socket, Bytewise };
  // What kind of input `fd` is; for a seekable one, `offset` gets its offset.
  static InputKind ClassifyInput(int fd, std::int64_t* offset);

  void fill_input();                 // in_buf_ holds unread bytes afterwards, or the input ended
  bool peek_block(bool wait);        // a pipe or socket block into in_buf_; false: would wait
  void take_used_input();            // a pipe or socket: the returned bytes are read for good
  void before_wait();
  void send_from_signal();
  void give_back_from_signal();

  int input_fd_;
  int output_fd_;
  bool input_console_;
  bool output_console_;
  bool output_never_blocks_;         // a regular file: the whole buffer in one write(2)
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
  int write_error_ = 0;              // errno of the first refused write, 0 when none
  std::array<std::uint8_t, kBufferSize> in_buf_;
  std::array<std::uint8_t, kBufferSize> out_buf_;
};

// The faults: signals whose handlers never settle the standard streams (the run ends where it
// stands, its memory perhaps broken). Every other caught signal may end a run (a terminal session
// ends on any of them), and its handler then settles the streams (SettleFromSignal); the streams
// hold all of those back while they move bytes.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

// The ending signals: every signal whose default action ends the process, but the faults. A run
// ends by any of them only after it has settled its streams (and given the terminal back): they
// are how other programs end one (kill, timeout -s ALRM, a CPU-time or file-size limit, a hangup),
// and none of them means the process itself is broken. Fixed ones here; EndingSignals() adds the
// real-time signals, whose range is known only at run time.
inline constexpr int kFixedEndingSignals[] = {
    SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// More than Linux has signals of all kinds together.
inline constexpr int kMaxSignals = 96;
// Writes the ending signals into `out` (kFixedEndingSignals, then SIGRTMIN to SIGRTMAX), at most
// `capacity` of them; returns how many.
int EndingSignals(int* out, int capacity);

class StreamEndingSignals {
 public:
  // Installs the handlers; a signal ignored when the run started (nohup, or SIGPIPE, which the
  // streams ignore themselves) stays ignored.
  StreamEndingSignals();
  // Puts the actions back as they were.
  ~StreamEndingSignals();
  StreamEndingSignals(const StreamEndingSignals&) = delete;
  StreamEndingSignals& operator=(const StreamEndingSignals&) = delete;
};

// The process's environment, "NAME=value" entries in their order: what every real Process gives.
std::vector<std::string> EnvironmentEntries();

class SystemProcess final : public Process {
 public:
  std::vector<std::string> environment() override { return EnvironmentEntries(); }
  void break_handling_off() override {}
  void restore() override {}
};

}  // namespace torvek::platform
