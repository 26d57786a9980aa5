#include "run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifndef TORVEK_BINARY
#error "TORVEK_BINARY must name the program under test"
#endif

namespace torvek::testing {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  return Pipe{fds[0], fds[1]};
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child, after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(int in_fd, int out_fd, int err_fd, char* const argv[], char* const envp[]) {
  ::setsid();  // a new session: no controlling terminal
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
  ::signal(SIGPIPE, SIG_DFL);  // as a shell would start it
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

RunResult RunBinary(std::string_view input, const RunOptions& options) {
  // The writer side of the input pipe must not kill the test when the program ends early.
  ::signal(SIGPIPE, SIG_IGN);

  Pipe in = MakePipe();
  Pipe err = MakePipe();
  Pipe out{};
  int child_out = -1;
  if (options.sink == OutputSink::DevFull) {
    child_out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (child_out < 0) throw std::runtime_error("open /dev/full failed");
  } else {
    out = MakePipe();
    child_out = out.write;
  }

  std::vector<std::string> env_strings = options.environment;
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = TORVEK_BINARY;
  char* argv[] = {binary.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) ExecChild(in.read, child_out, err.write, argv, envp.data());

  CloseFd(in.read);
  CloseFd(err.write);
  if (options.sink == OutputSink::DevFull) {
    ::close(child_out);
  } else {
    CloseFd(out.write);
  }
  if (options.sink == OutputSink::ClosedPipe && options.read_limit == 0) CloseFd(out.read);
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  if (input.empty()) CloseFd(in.write);
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  char buffer[65536];

  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      break;
    }
    pollfd fds[3];
    int count = 0;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    watch(in.write, POLLOUT);
    watch(out.read, POLLIN);
    watch(err.read, POLLIN);
    const int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == in.write) {
        const ssize_t n = ::write(fd, input.data() + written, std::min<std::size_t>(input.size() - written, 65536));
        if (n > 0) written += static_cast<std::size_t>(n);
        // The program may end without reading everything (EPIPE): that is its right.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(in.write);
      } else {
        std::string& sink = fd == out.read ? result.out : result.err;
        std::size_t want = sizeof buffer;
        if (fd == out.read && options.sink == OutputSink::ClosedPipe)
          want = std::min(want, options.read_limit - result.out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) sink.append(buffer, static_cast<std::size_t>(n));
        const bool limit_reached = fd == out.read && options.sink == OutputSink::ClosedPipe &&
                                   result.out.size() >= options.read_limit;
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || limit_reached) {
          if (fd == out.read) CloseFd(out.read); else CloseFd(err.read);
        }
      }
    }
  }
  CloseFd(in.write);
  CloseFd(out.read);
  CloseFd(err.read);

  int status = 0;
  if (result.hung) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.hung) {
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\\': text += "\\\\"; break;
      default:
        if (b >= 32 && b < 127) {
          text.push_back(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", b);
          text += hex;
        }
    }
  }
  return text;
}

std::string FirstDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  const std::size_t limit = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < limit && expected[at] == actual[at]) ++at;
  // 40 bytes before the difference and 60 from it on; `from` <= `at` <= both sizes.
  const std::size_t from = at > 40 ? at - 40 : 0;
  auto around = [&](std::string_view s) { return Escaped(s.substr(from, at - from + 60)); };
  return "first difference at byte " + std::to_string(at) + " (expected " + std::to_string(expected.size()) +
         " bytes, got " + std::to_string(actual.size()) + ")\n  expected: ..." + around(expected) +
         "\n  actual:   ..." + around(actual);
}

}  // namespace torvek::testing
