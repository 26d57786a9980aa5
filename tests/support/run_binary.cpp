/*
 * Starts the program under test on pipes, a file or a pseudo-terminal and collects its output and
 * the way it ended. RunBinary() does a whole run in one call, with a single poll loop for input,
 * output and errors. LiveRun keeps the process going while the test writes, waits and sends
 * signals, until Finish() collects the result. Both start the child through ExecChild() and close
 * their copies of its descriptors after the fork, because the end of the output shows only when no
 * writer is left. In LiveRun a negative pid_ means that the process has been reaped.
 */
#include "run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "emulation.hpp"

#ifndef TORVEK_BINARY
#error "TORVEK_BINARY must name the program under test"
#endif

namespace torvek::testing {

// A variable that is set but empty counts as unset, and the path built in is used.
std::string BinaryUnderTest() {
  const char* other = std::getenv("TORVEK_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : TORVEK_BINARY;
}

namespace {

// -1 stands for no descriptor; CloseFd() and the poll loop both skip negative values.
struct Pipe {
  int read = -1;
  int write = -1;
};

// Close-on-exec matters for the ends the child must not keep: if it held the write end of its own
// input, it would never see the end of that input.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  return Pipe{fds[0], fds[1]};
}

// Setting the caller's variable to -1 makes a second call harmless and takes the descriptor out of
// the poll loop.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Strings and the null-terminated array of pointers to them that execve() takes.
class Strings {
 public:
  // The pointers lead into strings_, which must not change once they are taken. The object has to
  // live until the child has called execve().
  explicit Strings(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char* const* pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Waits for the process, retrying after EINTR; fills the end of `result`.
void Reap(pid_t pid, bool hung, RunResult& result) {
  int status = 0;
  // The kill comes first, or the wait for a hung process would not end.
  if (hung) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.hung = hung;
  // The end of a hung run is the SIGKILL sent above, not the program's own doing, so exited,
  // status and signal keep their initial values.
  if (!hung) {
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// In the child, after fork: only async-signal-safe calls until exec. `closed` lists standard
// descriptors to close after the others are in place, `ignored` signals to start ignored.
[[noreturn]] void ExecChild(int in_fd, int out_fd, int err_fd, char* const argv[], char* const envp[],
                            const std::vector<int>& closed = {}, const std::vector<int>& ignored = {}) {
  ::setsid();  // a new session: no controlling terminal
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // a run ended by SIGQUIT leaves no core file behind
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
  for (const int fd : closed) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);  // as a shell would start it
  // Ignored signals stay ignored across exec. That is why SIGPIPE, which the test process ignores,
  // was set back to its default, and why this list works at all. It comes second, so a SIGPIPE in
  // the list wins.
  for (const int sig : ignored) ::signal(sig, SIG_IGN);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

// Input and both outputs are served in turn because either side can block the other: if all input
// were written first, a program stuck on a full output pipe would stop reading it.
RunResult RunBinary(std::string_view input, const RunOptions& options) {
  // The writer side of the input pipe must not kill the test when the program ends early.
  ::signal(SIGPIPE, SIG_IGN);

  // A descriptor from the caller stays the caller's and is not closed here. in.write is then -1,
  // so `input` is not sent.
  Pipe in = options.input_fd >= 0 ? Pipe{options.input_fd, -1} : MakePipe();
  Pipe err = MakePipe();
  Pipe out{};
  int child_out = -1;
  // Writes to /dev/full fail with ENOSPC. out.read stays -1, so the loop does not watch it and
  // result.out stays empty.
  if (options.sink == OutputSink::DevFull) {
    child_out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (child_out < 0) throw std::runtime_error("open /dev/full failed");
  } else {
    out = MakePipe();
    child_out = out.write;
  }

  Strings env(options.environment);
  std::vector<std::string> args{BinaryUnderTest()};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  Strings argv(args);

  // A reader gone before the program starts: the read end is closed before the fork, so the
  // program never finds a reader, however soon it writes.
  if (options.sink == OutputSink::ClosedPipe && options.read_limit == 0) CloseFd(out.read);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0)
    ExecChild(in.read, child_out, err.write, argv.pointers(), env.pointers(), options.closed, options.ignored);

  if (options.input_fd < 0) CloseFd(in.read);
  CloseFd(err.write);
  if (options.sink == OutputSink::DevFull) {
    ::close(child_out);
  } else {
    CloseFd(out.write);
  }
  if (options.sink == OutputSink::ClosedPipe && options.read_limit == 0) CloseFd(out.read);
  // poll() reports room for some bytes, not for the whole chunk. A blocking write could wait here
  // for a program that itself waits for its output to be read.
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  // With nothing to send, closing at once gives the program its end of input.
  if (input.empty()) CloseFd(in.write);
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  char buffer[65536];

  // The loop ends when all three descriptors are closed or the deadline passes; the end of the
  // process itself is not watched here.
  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      break;
    }
    pollfd fds[3];
    int count = 0;
    // Closed descriptors are left out, so `fds` has no gaps. The loop's condition ensures there is
    // at least one.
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
      // poll() also reports POLLHUP and POLLERR unasked. The read or write below then meets the
      // end or the error and closes the descriptor.
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == in.write) {
        const ssize_t n = ::write(fd, input.data() + written, std::min<std::size_t>(input.size() - written, 65536));
        if (n > 0) written += static_cast<std::size_t>(n);
        // The program may end without reading everything (EPIPE): that is its right.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(in.write);
      } else {
        std::string& sink = fd == out.read ? result.out : result.err;
        // For ClosedPipe no more than the limit is read: with a limit of 100 and 60 bytes already
        // in, at most 40 are asked for. The difference cannot wrap, as the pipe is closed once the
        // limit is reached.
        std::size_t want = sizeof buffer;
        if (fd == out.read && options.sink == OutputSink::ClosedPipe)
          want = std::min(want, options.read_limit - result.out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) sink.append(buffer, static_cast<std::size_t>(n));
        const bool limit_reached = fd == out.read && options.sink == OutputSink::ClosedPipe &&
                                   result.out.size() >= options.read_limit;
        // Closing at the limit makes the program's next write meet a pipe without a reader.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || limit_reached) {
          if (fd == out.read) CloseFd(out.read);
          else CloseFd(err.read);
        }
      }
    }
  }
  CloseFd(in.write);
  CloseFd(out.read);
  CloseFd(err.read);
  // The errors are complete by now, so one call is enough and the flag need not outlive it.
  bool in_report = false;
  DropEmulatorReports(result.err, in_report);

  Reap(pid, result.hung, result);
  return result;
}

// Makes the output end the test asked for, then forks. With a descriptor from the caller, input_
// becomes -1 and the caller keeps ownership.
LiveRun::LiveRun(LiveOutput output, int input_fd, std::vector<std::string> environment, std::vector<int> ignored)
    : kind_(output) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in = input_fd >= 0 ? Pipe{input_fd, -1} : MakePipe();
  Pipe err = MakePipe();
  int child_out = -1;
  switch (output) {
    case LiveOutput::Pipe: {
      const Pipe out = MakePipe();
      output_fd_ = out.read;
      child_out = out.write;
      break;
    }
    case LiveOutput::File: {
      const char* tmp = std::getenv("TMPDIR");
      std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvek_live_XXXXXX";
      // mkstemp() writes the real name over the X's in `path`, so file_path_ can be set only
      // afterwards. The destructor removes the file.
      const int fd = ::mkstemp(path.data());
      if (fd < 0) throw std::runtime_error("mkstemp failed");
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      file_path_ = path;
      child_out = fd;
      output_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    }
    // The slave becomes the standard output only; input and errors remain pipes. ExecChild()
    // starts a new session and does not make this its controlling terminal.
    case LiveOutput::Terminal: {
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      int master = -1, slave = -1;
      if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      output_fd_ = master;
      child_out = slave;
      break;
    }
  }
  Strings env(std::move(environment));
  Strings argv({BinaryUnderTest()});
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) ExecChild(in.read, child_out, err.write, argv.pointers(), env.pointers(), {}, ignored);
  if (input_fd < 0) CloseFd(in.read);
  CloseFd(err.write);
  // The parent's copy has to go, or the master or the pipe would never report the end of the
  // output.
  CloseFd(child_out);
  input_ = in.write;
  error_fd_ = err.read;
}

// pid_ is still positive only if Finish() did not complete; the process is then killed and its
// result thrown away.
LiveRun::~LiveRun() {
  if (pid_ > 0) {
    RunResult ignored;
    Reap(pid_, true, ignored);
  }
  CloseFd(input_);
  CloseFd(output_fd_);
  CloseFd(error_fd_);
  if (!file_path_.empty()) ::unlink(file_path_.c_str());
}

// Blocks while the pipe is full and reads no output meanwhile. SIGPIPE is ignored, so a program
// that has ended shows as an exception with EPIPE.
void LiveRun::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write to the run: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns false only at the end of the output; true may also mean that nothing came within the
// wait.
bool LiveRun::ReadMore(int wait_ms) {
  if (output_ended_) return false;
  char buffer[65536];
  if (kind_ == LiveOutput::File) {
    // The size of output_ is the position in the file, so each call continues where the last one
    // stopped.
    const ssize_t n = ::pread(output_fd_, buffer, sizeof buffer, static_cast<off_t>(output_.size()));
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    // A file has no end to wait for: the run ended once the process did (and was reaped).
    if (pid_ < 0) {
      output_ended_ = true;
      return false;
    }
    ::poll(nullptr, 0, std::min(wait_ms, 2));  // the file is looked at again shortly
    return true;
  }
  pollfd p{output_fd_, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return true;
  const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
  } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
    output_ended_ = true;  // end of file, or EIO: a pseudo-terminal whose other side closed
  }
  return !output_ended_;
}

// waited_ stands behind the last match, so repeated calls find later occurrences: in "ab ab" the
// first wait for "ab" sets it to 2 and the second to 5. A failed wait leaves it unchanged.
// ReadMore() returns false only without new bytes, so no match is missed then.
bool LiveRun::WaitFor(std::string_view text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t at = output_.find(text, waited_);
    if (at != std::string::npos) {
      waited_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadMore(static_cast<int>(std::min<long long>(left.count(), 100)))) return false;
  }
}

// Gives -1 for a process that is gone or has ended but is not yet reaped. At 100 ticks a second,
// 150 user and 50 system ticks make 200 * 1000 / 100 = 2000 ms.
long long CpuMilliseconds(int pid) {
  // Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks. The command name
  // (field 2) is in parentheses and holds no ") ".
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string state, skip;
  fields >> state;
  if (state == "Z" || state == "X") return -1;  // it ended
  // Skips the ten fields 4 to 13, so that the next two reads are 14 and 15.
  for (int field = 4; field <= 13; ++field) fields >> skip;
  long long user = 0, system = 0;
  fields >> user >> system;
  return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Signal n is bit n - 1 of the hexadecimal mask: SIGPIPE (13) is bit 12, or 1000. A process that
// is gone gives false.
bool IgnoresSignal(int pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
  return false;
}

// Measures processor time, not elapsed time, so a busy machine delays the result but does not
// falsify it. False means that the process ended or the limit passed.
bool LiveRun::WaitForCpu(std::chrono::milliseconds cpu, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const long long used = CpuMilliseconds(pid_);
    if (used < 0) return false;
    if (used >= cpu.count()) return true;
    ReadMore(1);  // keeps a pipe from filling up meanwhile, and paces the loop
  }
  return false;
}

// Until Finish() reaps it, a program that has ended still exists as a zombie, and signalling it
// succeeds.
int LiveRun::Signal(int sig) { return ::kill(pid_, sig) == 0 ? 0 : errno; }

std::size_t LiveRun::OutputUnread() const {
  int waiting = 0;
  if (kind_ != LiveOutput::Pipe || output_fd_ < 0 || ::ioctl(output_fd_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

// `before` starts one off the size to force a first pass; the loop stops at the first pass that
// adds nothing.
const std::string& LiveRun::OutputNow() {
  for (std::size_t before = output_.size() + 1; before != output_.size();) {
    before = output_.size();
    ReadMore(0);
  }
  return output_;
}

RunResult LiveRun::Finish(std::chrono::seconds deadline_after) {
  CloseFd(input_);
  const auto deadline = std::chrono::steady_clock::now() + deadline_after;
  RunResult result;
  bool hung = false;
  if (kind_ != LiveOutput::File) {
    // Output is read to its end before the process is waited for, since a program blocked on a
    // full pipe could not exit.
    while (ReadMore(100)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        hung = true;
        break;
      }
    }
  } else {
    // The file is read once the process has ended: nothing marks its end before.
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0 && !hung) {
      ReadMore(10);
      hung = std::chrono::steady_clock::now() >= deadline;
    }
    if (!hung) {
      result.exited = WIFEXITED(status);
      result.status = result.exited ? WEXITSTATUS(status) : -1;
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  // The loop for a file has already reaped a process that ended by itself, so only a hung one is
  // left for Reap() there.
  if (kind_ != LiveOutput::File || hung) Reap(pid_, hung, result);
  result.hung = hung;
  // Must come before the last reads: for a file, ReadMore() reports the end only once pid_ is
  // negative, and the loop below would not stop otherwise. It also tells the destructor that there
  // is nothing to kill.
  pid_ = -1;
  while (ReadMore(0)) {
  }
  result.out = output_;
  char buffer[4096];
  for (ssize_t n; (n = ::read(error_fd_, buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  bool in_report = false;
  DropEmulatorReports(result.err, in_report);
  return result;
}

// Backslashes are doubled so that a real "\n" in the text differs from an escaped line feed. Other
// bytes outside printable ASCII become hexadecimal, such as \x1B for ESC, and UTF-8 characters
// appear byte by byte.
std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // A negative char would be widened with its sign and print as FFFFFFxx.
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

// If one text is the start of the other, the difference lies at the shorter one's end: "abc"
// against "abcd" gives byte 3.
std::string FirstDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  const std::size_t limit = std::min(expected.size(), actual.size());
  std::size_t at = 0;
  while (at < limit && expected[at] == actual[at]) ++at;
  // 40 bytes before the difference and 60 from it on; `from` <= `at` <= both sizes.
  const std::size_t from = at > 40 ? at - 40 : 0;
  // With `at` = 100, `from` is 60 and the length 100, so bytes 60 to 159 are shown; substr() cuts
  // this short at the end of the text.
  auto around = [&](std::string_view s) { return Escaped(s.substr(from, at - from + 60)); };
  return "first difference at byte " + std::to_string(at) + " (expected " + std::to_string(expected.size()) +
         " bytes, got " + std::to_string(actual.size()) + ")\n  expected: ..." + around(expected) +
         "\n  actual:   ..." + around(actual);
}

}  // namespace torvek::testing
