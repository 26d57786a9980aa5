// The standard streams of a run on Windows, through their handles, byte for byte.
//
// HandleStreams: the standard input and output handles of the run. Nothing passes through the C
// runtime, so there is no text mode anywhere: no CR added before LF, no Ctrl+Z taken as the end
// of a file, the input read as the bytes it holds. Contract:
//   Input: the run takes only the bytes it uses, so that whatever reads the same input after it
//   (the next command of a batch file, `(torvek & torvek) < answers`) finds every byte the run
//   did not use. How depends on what the input is, decided once at construction:
//     - a disk file: read in blocks of kBufferSize; give_back_input() sets the file pointer back
//       to just after the last byte read_byte() returned (SetFilePointerEx);
//     - a pipe that can be looked at (PeekNamedPipe gives its bytes): each block is looked at
//       without being taken, and taken (ReadFile) once read_byte() has returned all of it; when
//       nothing is there, one byte is read, which the run uses at once; give_back_input() takes
//       the part of the last block that was returned;
//     - anything else (a pipe that cannot be looked at, such as a socket, a character device
//       like NUL or a serial port): one ReadFile per byte, so nothing is taken ahead either.
//     A read error, a broken pipe, and a read of no bytes where no look can tell a zero-length
//     write from the end, all count as the end of the input (the run then ends with "Input past
//     end of file"). give_back_input() is idempotent; the destructor calls it.
//   Waits: before read_byte() waits for input that has not come yet (nothing is there to look
//     at, or, where nothing can be looked at, before every read), the wait hook runs (the
//     platform gives one that sends the screen's drawing and this output); without a hook the
//     output alone is sent. A disk file never makes the run wait.
//   Output: write() buffers up to kBufferSize bytes; flush() sends them (WriteFile), and so do a
//     full buffer, a wait for input and the destructor. A refused write loses the rest of the
//     buffer; the first refusal is kept for write_error() as the errno value that names it
//     (EPIPE for a reader that closed the pipe or is gone, ENOSPC for a full disk, EBADF for a handle that
//     is missing or not open for writing, EIO for anything else), and the run goes on.
//   settle(): the end of the standard streams for a console control handler, which Windows runs
//     on a thread of its own while the run goes on (a closed console window, logoff, shutdown,
//     Ctrl+C where no console is read): the buffered output is sent and the input given back.
//     Every step that moves bytes and records it holds one lock, never across a wait, so the
//     handler neither sends a byte twice nor takes one twice. After it the streams move nothing
//     more: the process is ending.
//   input_is_console()/output_is_console(): GetConsoleMode succeeds on the handle (the NUL
//     device and a serial port are character devices too, but no console), decided once.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/interfaces.hpp"

namespace torvek::platform {

class HandleStreams final : public Streams {
 public:
  // 64 KiB: a megabyte of input costs 16 blocks; the whole output of a normal run is one write.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  enum class InputKind : std::uint8_t { None, Disk, Pipe, Bytewise };

  // The handles are not owned (never closed). A null or invalid one is a stream that is not
  // there: no input, or an output that refuses every write.
  HandleStreams(HANDLE input, HANDLE output);
  ~HandleStreams() override;
  HandleStreams(const HandleStreams&) = delete;
  HandleStreams& operator=(const HandleStreams&) = delete;

  void write(std::span<const std::uint8_t> bytes) override;
  void flush() override;
  int read_byte() override;
  bool input_is_console() const override { return input_console_; }
  bool output_is_console() const override { return output_console_; }
  int write_error() const override { return write_error_.load(std::memory_order_relaxed); }

  // What runs before a wait for input (see the contract); replaces the default, flush().
  void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }
  // Leaves the input just after the last byte read_byte() returned (see the contract).
  void give_back_input();
  // The streams' end, from another thread (see the contract).
  void settle();
  InputKind input_kind() const { return input_kind_; }

 private:
  void fill_input();                  // in_buf_ holds unread bytes afterwards, or the input ended
  bool look_at_pipe();                // a pipe's waiting bytes into in_buf_, untaken; false: none there
  void read_one(bool known_waiting);  // one byte, taken at once (read_byte returns it next)
  void take_used();                   // a pipe: the returned bytes of the block are read for good
  void flush_locked();
  void before_wait();

  HANDLE input_;
  HANDLE output_;
  bool input_console_;
  bool output_console_;
  InputKind input_kind_ = InputKind::None;
  bool input_ended_ = false;
  std::function<void()> wait_hook_;
  std::mutex lock_;                  // every step that moves bytes (see the contract)
  bool settled_ = false;             // settle() has run: nothing moves any more
  std::size_t in_pos_ = 0;           // next unread byte in in_buf_
  std::size_t in_len_ = 0;           // valid bytes in in_buf_
  std::size_t in_taken_ = 0;         // of those, the bytes already read from a pipe for good
  std::int64_t block_offset_ = 0;    // a disk file: the file offset of in_buf_[0]
  std::size_t out_len_ = 0;          // bytes in out_buf_
  std::atomic<int> write_error_{0};  // the errno of the first refused write, 0 when none
  std::array<std::uint8_t, kBufferSize> in_buf_;
  std::array<std::uint8_t, kBufferSize> out_buf_;
};

// The errno value that names a refused write's Windows error (see the contract).
int WriteErrorNumber(DWORD error);

}  // namespace torvek::platform
