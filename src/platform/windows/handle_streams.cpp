#include "platform/windows/handle_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace torvek::platform {

namespace {

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return Usable(h) && GetConsoleMode(h, &mode) != 0;
}

HandleStreams::InputKind ClassifyInput(HANDLE h, std::int64_t* offset) {
  using Kind = HandleStreams::InputKind;
  if (!Usable(h)) return Kind::None;
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      LARGE_INTEGER here{};
      if (SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT)) {
        *offset = here.QuadPart;
        return Kind::Disk;
      }
      return Kind::Bytewise;
    }
    case FILE_TYPE_PIPE: return Kind::Pipe;  // until a look shows that it cannot be looked at
    default: return Kind::Bytewise;
  }
}

// Reads exactly `count` bytes that are known to be there (they were looked at) and drops them.
void TakeBytes(HANDLE h, std::size_t count, std::uint8_t* scratch, std::size_t scratch_size) {
  while (count > 0) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(count, scratch_size));
    if (!ReadFile(h, scratch, want, &got, nullptr) || got == 0) return;  // someone else took them
    count -= got;
  }
}

}  // namespace

int WriteErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:             // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED:  // no process on the other end
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:  // a handle not open for writing
      return EBADF;
    default: return EIO;
  }
}

HandleStreams::HandleStreams(HANDLE input, HANDLE output)
    : input_(input), output_(output), input_console_(IsConsole(input)), output_console_(IsConsole(output)) {
  if (!input_console_) input_kind_ = ClassifyInput(input, &block_offset_);
}

HandleStreams::~HandleStreams() {
  flush();
  give_back_input();
}

void HandleStreams::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::uint8_t* data = bytes.data();
  std::size_t count = bytes.size();
  while (count > 0 && !settled_) {
    if (out_len_ == out_buf_.size()) flush_locked();
    const std::size_t n = std::min(count, out_buf_.size() - out_len_);
    std::memcpy(out_buf_.data() + out_len_, data, n);
    out_len_ += n;
    data += n;
    count -= n;
  }
}

void HandleStreams::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  flush_locked();
}

void HandleStreams::flush_locked() {
  std::size_t sent = 0;
  while (sent < out_len_) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out_len_ - sent, kBufferSize));
    if (!Usable(output_) || !WriteFile(output_, out_buf_.data() + sent, chunk, &n, nullptr) || n == 0) {
      // A refused write loses the rest; the first refusal is what the end of the run reports.
      const DWORD error = Usable(output_) ? GetLastError() : ERROR_INVALID_HANDLE;
      int expected = 0;
      write_error_.compare_exchange_strong(expected, n == 0 && error == ERROR_SUCCESS ? EIO : WriteErrorNumber(error));
      break;
    }
    sent += n;
  }
  out_len_ = 0;
}

int HandleStreams::read_byte() {
  if (in_pos_ == in_len_) {
    fill_input();
    if (in_pos_ == in_len_) return -1;
  }
  return in_buf_[in_pos_++];
}

void HandleStreams::before_wait() {
  if (wait_hook_) wait_hook_();
  else flush();
}

void HandleStreams::fill_input() {
  while (in_pos_ == in_len_ && !input_ended_) {
    switch (input_kind_) {
      case InputKind::None: input_ended_ = true; break;
      case InputKind::Disk: {
        std::lock_guard<std::mutex> hold(lock_);
        if (settled_) return;
        DWORD got = 0;
        block_offset_ += static_cast<std::int64_t>(in_len_);
        in_pos_ = in_len_ = 0;
        if (ReadFile(input_, in_buf_.data(), static_cast<DWORD>(in_buf_.size()), &got, nullptr) && got > 0)
          in_len_ = got;
        else input_ended_ = true;  // the end of the file, or a file that cannot be read
        break;
      }
      case InputKind::Pipe:
        // Everything looked at was returned: it is taken before the next look.
        take_used();
        if (!look_at_pipe() && input_kind_ == InputKind::Pipe && !input_ended_) read_one(false);
        break;
      case InputKind::Bytewise: {
        // Where the handle tells how much is waiting (a pipe whose bytes cannot be looked at),
        // bytes already there need no wait; anywhere else each read may wait.
        DWORD waiting = 0;
        const bool known = PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
        read_one(known);
        break;
      }
    }
  }
}

bool HandleStreams::look_at_pipe() {
  std::lock_guard<std::mutex> hold(lock_);
  if (settled_) return false;
  DWORD got = 0;
  DWORD waiting = 0;
  if (!PeekNamedPipe(input_, in_buf_.data(), static_cast<DWORD>(in_buf_.size()), &got, &waiting, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) input_ended_ = true;  // the writer has closed it and nothing is left
    else input_kind_ = InputKind::Bytewise;                        // a pipe that cannot be looked at (a socket, say)
    return false;
  }
  if (got == 0 && waiting > 0) {
    input_kind_ = InputKind::Bytewise;  // bytes are there, but a look does not show them
    return false;
  }
  in_pos_ = in_taken_ = 0;
  in_len_ = got;
  return got > 0;
}

void HandleStreams::read_one(bool known_waiting) {
  if (!known_waiting) before_wait();
  DWORD got = 0;
  const bool read = ReadFile(input_, in_buf_.data(), 1, &got, nullptr) != 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (settled_) return;
  if (read && got == 1) {
    in_pos_ = 0;
    in_len_ = in_taken_ = 1;
    return;
  }
  // A pipe answers a zero-length write with a read of no bytes; where a look tells that the pipe
  // is still open, the input goes on. Anything else is the end: a broken pipe, the end of a
  // device's data, a read error.
  DWORD waiting = 0;
  const bool open_pipe = read && input_kind_ == InputKind::Pipe &&
                         PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) != 0;
  if (!open_pipe) input_ended_ = true;
}

void HandleStreams::take_used() {
  std::lock_guard<std::mutex> hold(lock_);
  if (settled_) return;
  if (in_pos_ > in_taken_) {
    std::uint8_t scratch[512];
    TakeBytes(input_, in_pos_ - in_taken_, scratch, sizeof scratch);
  }
  in_pos_ = in_len_ = in_taken_ = 0;  // what was left of the block is still in the pipe
}

void HandleStreams::give_back_input() {
  switch (input_kind_) {
    case InputKind::Disk: {
      std::lock_guard<std::mutex> hold(lock_);
      if (settled_ || in_pos_ == in_len_) return;
      LARGE_INTEGER mark{};
      mark.QuadPart = block_offset_ + static_cast<std::int64_t>(in_pos_);
      SetFilePointerEx(input_, mark, nullptr, FILE_BEGIN);
      block_offset_ = mark.QuadPart;
      in_pos_ = in_len_ = 0;
      break;
    }
    case InputKind::Pipe:
    case InputKind::Bytewise: take_used(); break;
    case InputKind::None: break;
  }
}

void HandleStreams::settle() {
  flush();
  give_back_input();
  std::lock_guard<std::mutex> hold(lock_);
  settled_ = true;
  input_ended_ = true;
}

}  // namespace torvek::platform
