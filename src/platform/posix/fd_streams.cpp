#include "platform/posix/fd_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/system_calls.hpp"

namespace torvek::platform {

namespace {

// The FdStreams that SettleFromSignal() settles, and whether it is doing so.
std::atomic<FdStreams*> g_published{nullptr};
static_assert(std::atomic<FdStreams*>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free,
              "a signal handler may read only lock-free atomics");
volatile std::sig_atomic_t g_settling = 0;
// The run is answering a byte (the contract); the signal put off meanwhile, 0 when none.
volatile std::sig_atomic_t g_answering = 0;
volatile std::sig_atomic_t g_deferred = 0;

// Reads and drops `count` bytes of `fd` that are known to be there (they were looked at).
// Async-signal-safe.
void TakeBytes(int fd, std::int64_t count, std::uint8_t* scratch, std::size_t scratch_size) {
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(scratch_size)));
    const ssize_t n = ::read(fd, scratch, want);
    if (n > 0) {
      count -= n;
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // someone else took them: nothing more can be done
    }
  }
}

// The type of `fd`'s file into `st`; false when it has none (not open).
bool StatOf(int fd, struct stat& st) { return fd >= 0 && ::fstat(fd, &st) == 0; }

// Whether `fd` is a terminal. Only a character device can be one: a pipe or a file, whose type
// the streams look at anyway, is not asked (a call each, at the start of every run).
bool IsTerminal(int fd, bool has_type, const struct stat& st) {
  return (!has_type || S_ISCHR(st.st_mode)) && ::isatty(fd) == 1;
}

}  // namespace

FdStreams::InputKind FdStreams::ClassifyInput(int fd, bool has_type, const struct stat& st, std::int64_t* offset) {
  using Kind = InputKind;
  *offset = 0;
  if (fd < 0) return Kind::None;
  // A pipe or a socket cannot seek: its type decides without trying.
  if (has_type && S_ISFIFO(st.st_mode)) return Kind::Pipe;
  if (!(has_type && S_ISSOCK(st.st_mode))) {
    if ((*offset = ::lseek(fd, 0, SEEK_CUR)) >= 0) return Kind::Seekable;
    *offset = 0;
    return Kind::Bytewise;  // a device, or a descriptor with no type
  }
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM) return Kind::Socket;
  return Kind::Bytewise;  // a socket whose messages a partial read would cut
}

FdStreams::FdStreams(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
  // A closed pipe shows as EPIPE from write(), remembered like any refused write; the ending
  // signals' handler tells the SIGPIPE that comes with it from an outside one.
  if (!EndingSignalsStarted()) std::signal(SIGPIPE, SIG_IGN);
  struct stat in_st {};
  struct stat out_st {};
  const bool in_typed = StatOf(input_fd, in_st);
  const bool out_typed = StatOf(output_fd, out_st);
  input_console_ = input_fd >= 0 && IsTerminal(input_fd, in_typed, in_st);
  output_console_ = output_fd >= 0 && IsTerminal(output_fd, out_typed, out_st);
  output_never_blocks_ = out_typed && (S_ISREG(out_st.st_mode) || S_ISBLK(out_st.st_mode));
  std::int64_t offset = 0;
  input_kind_ = ClassifyInput(input_fd, in_typed, in_st, &offset);
  in_mark_.store(offset, std::memory_order_relaxed);
  // A pipe is looked at through a private pipe where the system can look at one at all; else it
  // is read a byte at a time.
  if (input_kind_ == InputKind::Pipe && (!sys::CanLookAtPipes() || sys::OpenPipe(peek_pipe_, false) != 0))
    input_kind_ = InputKind::Bytewise;
  g_published.store(this, std::memory_order_release);
}

FdStreams::~FdStreams() {
  flush();
  give_back_input();
  FdStreams* self = this;  // a handler sees this object whole, or no object
  g_published.compare_exchange_strong(self, nullptr);
  for (const int fd : peek_pipe_)
    if (fd >= 0) ::close(fd);
}

void FdStreams::EndOfAnswer() {
  if (!g_answering) return;
  g_answering = 0;
  const int sig = g_deferred;
  if (sig != 0) {
    g_deferred = 0;
    (void)::raise(sig);  // the handler runs now, at a point where input and output match
  }
}

bool FdStreams::DeferEnd(int sig) {
  if (!g_answering || g_published.load(std::memory_order_acquire) == nullptr) return false;
  if (g_deferred == 0) g_deferred = sig;
  return true;
}

void FdStreams::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t count = bytes.size();
  g_answering = 1;
  while (count > 0) {
    const std::size_t len = out_len_.load(std::memory_order_relaxed);
    if (len == out_buf_.size()) {
      // Even the reserve is full: an answer longer than it goes out while it is written.
      flush();
      g_answering = 1;
      continue;
    }
    const std::size_t n = std::min(count, out_buf_.size() - len);
    std::memcpy(out_buf_.data() + len, data, n);
    // Published after the copy: from here on the handler sends these bytes too.
    out_len_.store(len + n, std::memory_order_release);
    data += n;
    count -= n;
  }
}

void FdStreams::flush() {
  EndOfAnswer();
  while (out_len_.load(std::memory_order_relaxed) > 0) {
    // A pipe is waited for with the signals open; then at most PIPE_BUF bytes, which a pipe that
    // polls writable takes without waiting, go out with them held back.
    if (!output_never_blocks_) WaitReady(output_fd_, POLLOUT);
    SettlingSignalsBlocked blocked;
    const std::size_t len = out_len_.load(std::memory_order_relaxed);
    std::size_t sent = out_sent_.load(std::memory_order_relaxed);  // a handler may have sent some
    if (sent < len) {
      const std::size_t chunk = output_never_blocks_ ? len - sent : std::min<std::size_t>(len - sent, PIPE_BUF);
      const ssize_t n = ::write(output_fd_, out_buf_.data() + sent, chunk);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      } else {
        // A refused write loses the rest; the first refusal is what the end of the run reports.
        if (write_error_ == 0) write_error_ = n < 0 ? errno : EIO;
        sent = len;
      }
    }
    if (sent == len) {
      out_len_.store(0, std::memory_order_relaxed);
      out_sent_.store(0, std::memory_order_relaxed);
    } else {
      out_sent_.store(sent, std::memory_order_relaxed);
    }
  }
}

int FdStreams::read_byte() {
  EndOfAnswer();  // the answer to the byte before is written whole
  if (out_len_.load(std::memory_order_relaxed) >= kBufferSize) flush();
  if (in_pos_ == in_len_) {
    fill_input();
    if (in_pos_ == in_len_) return -1;
  }
  g_answering = 1;  // before the byte counts as taken: a signal from here on waits for its answer
  in_mark_.store(in_mark_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return in_buf_[in_pos_++];
}

void FdStreams::before_wait() {
  if (wait_hook_) wait_hook_();
  else flush();
}

void FdStreams::fill_input() {
  while (in_pos_ == in_len_ && !input_ended_) {
    switch (input_kind_) {
      case InputKind::None: input_ended_ = true; break;
      case InputKind::Pipe:
      case InputKind::Socket:
        // Everything looked at was returned: it is taken before the next block is looked at.
        take_used_input();
        if (!peek_block(false)) {
          before_wait();
          peek_block(true);
        }
        break;
      case InputKind::Seekable:
      case InputKind::Bytewise: {
        const bool seekable = input_kind_ == InputKind::Seekable;
        if (!seekable) {
          pollfd p{input_fd_, POLLIN, 0};
          if (::poll(&p, 1, 0) == 0) before_wait();
        }
        const ssize_t n = ::read(input_fd_, in_buf_.data(), seekable ? in_buf_.size() : 1);
        if (n > 0) {
          in_pos_ = 0;
          in_len_ = static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          WaitReady(input_fd_, POLLIN);
        } else {
          // End of input, or an input that cannot be read: both end the input for good.
          input_ended_ = true;
        }
        break;
      }
    }
  }
}

bool FdStreams::peek_block(bool wait) {
  for (;;) {
    ssize_t n = 0;
    if (input_kind_ == InputKind::Pipe) n = sys::CopyPipeBytes(input_fd_, peek_pipe_[1], in_buf_.size(), wait);
    else n = sys::PeekSocket(input_fd_, in_buf_.data(), in_buf_.size(), wait);
    if (n > 0) {
      // The copy in the private pipe is read back whole (it holds nothing else).
      for (std::size_t got = 0; input_kind_ == InputKind::Pipe && got < static_cast<std::size_t>(n);) {
        const ssize_t r = ::read(peek_pipe_[0], in_buf_.data() + got, static_cast<std::size_t>(n) - got);
        if (r > 0) {
          got += static_cast<std::size_t>(r);
        } else if (!(r < 0 && errno == EINTR)) {
          input_ended_ = true;  // cannot happen with a pipe of our own; end rather than guess
          return true;
        }
      }
      in_pos_ = 0;
      in_len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      input_ended_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait) return false;
      WaitReady(input_fd_, POLLIN);  // a descriptor left in non-blocking mode
      continue;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSOCK || errno == EOPNOTSUPP) {
      input_kind_ = InputKind::Bytewise;  // cannot be looked at: read one byte at a time
      return true;
    }
    input_ended_ = true;
    return true;
  }
}

void FdStreams::take_used_input() {
  if (in_mark_.load(std::memory_order_relaxed) == 0) return;
  SettlingSignalsBlocked blocked;
  TakeBytes(input_fd_, in_mark_.load(std::memory_order_relaxed), in_buf_.data(), in_buf_.size());
  in_mark_.store(0, std::memory_order_relaxed);
  in_pos_ = in_len_ = 0;  // what was left of the block is still in the input, to be looked at again
}

void FdStreams::give_back_input() {
  switch (input_kind_) {
    case InputKind::Seekable:
      if (in_pos_ != in_len_) {
        (void)::lseek(input_fd_, in_mark_.load(std::memory_order_relaxed), SEEK_SET);
        in_pos_ = in_len_ = 0;
      }
      break;
    case InputKind::Pipe:
    case InputKind::Socket: take_used_input(); break;
    case InputKind::None:
    case InputKind::Bytewise: break;
  }
}

void FdStreams::send_from_signal() {
  const std::size_t len = out_len_.load(std::memory_order_acquire);
  std::size_t sent = out_sent_.load(std::memory_order_relaxed);
  while (sent < len) {
    pollfd p{output_fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kSignalSendPatienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // nobody takes the bytes: the process ends without them
    const std::size_t chunk = output_never_blocks_ ? len - sent : std::min<std::size_t>(len - sent, PIPE_BUF);
    const ssize_t n = ::write(output_fd_, out_buf_.data() + sent, chunk);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      out_sent_.store(sent, std::memory_order_relaxed);
    } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) {
      return;
    }
  }
}

void FdStreams::give_back_from_signal() {
  switch (input_kind_) {
    case InputKind::Seekable: (void)::lseek(input_fd_, in_mark_.load(std::memory_order_relaxed), SEEK_SET); break;
    case InputKind::Pipe:
    case InputKind::Socket: {
      std::uint8_t scratch[512];
      TakeBytes(input_fd_, in_mark_.load(std::memory_order_relaxed), scratch, sizeof scratch);
      in_mark_.store(0, std::memory_order_relaxed);
      break;
    }
    case InputKind::None:
    case InputKind::Bytewise: break;
  }
}

void FdStreams::SettleFromSignal() {
  if (g_settling) return;
  g_settling = 1;
  const int saved_errno = errno;
  if (FdStreams* streams = g_published.load(std::memory_order_acquire)) {
    streams->send_from_signal();
    streams->give_back_from_signal();
  }
  errno = saved_errno;
  g_settling = 0;
}

}  // namespace torvek::platform
