/*
 * Runs a program on a pseudo-terminal and keeps a libvterm model of what it draws, so that tests
 * can wait for and check what a person would see. Output arrives through pump(), which records the
 * bytes, feeds them to the emulator and types the emulator's answers back. The waits call pump()
 * between checks of a condition, so the screen and output_ advance only while one of them runs. A
 * run ends in two separate steps, the terminal closing (closed_) and the process being reaped
 * (exited_). The checks at the end compare the recorded bytes and the emulator's final state with
 * terminfo.
 */
#include "pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <vterm.h>

#include "emulation.hpp"
#include "platform/cp437.hpp"
#include "platform/posix/terminfo.hpp"
#include "run_binary.hpp"

namespace torvek::testing {

// ---------------------------------------------------------------------------------------------
// VirtualTerminal

struct VirtualTerminalCallbacks {
  // The reset in the constructor reports properties through this callback too. They are dropped
  // until reading_started_ is set, so visible_ and shape_ keep their start values until the
  // program sends something.
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    if (!self->reading_started_) return 1;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->shape_ = value->number;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }
};

namespace {
// libvterm keeps the pointer it is given, so the table must outlive the terminals that use it. One
// static table serves them all, because the instance travels separately as the `user` argument.
const VTermScreenCallbacks* Callbacks() {
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb;
    std::memset(&cb, 0, sizeof cb);  // later libvterm versions add fields
    cb.settermprop = &VirtualTerminalCallbacks::SetTermProp;
    cb.bell = &VirtualTerminalCallbacks::Bell;
    return cb;
  }();
  return &callbacks;
}

}  // namespace

// The order matters: the callbacks are in place before the reset, and reading_started_ turns true
// only after it. libvterm holds `this` from here on, so the object must stay at its address.
VirtualTerminal::VirtualTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, Callbacks(), this);
  vterm_screen_reset(screen_, 1);
  reading_started_ = true;
}

// vterm_free() also frees the screen and the state, which belong to the VTerm.
VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

// The parser keeps its state between calls, so an escape sequence or a UTF-8 character may be
// split over two of them.
void VirtualTerminal::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

// Reading empties libvterm's output buffer: each reply is handed out once, and a second call
// without new input returns an empty string.
std::string VirtualTerminal::take_replies() {
  std::string replies;
  char buf[256];
  while (std::size_t n = vterm_output_read(vt_, buf, sizeof buf)) replies.append(buf, n);
  return replies;
}

// Changes the emulator's grid alone. PtyTerminal::resize() sets the size the program sees and
// leaves this grid as it is.
void VirtualTerminal::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

// Callers count from 1 and libvterm from 0, so glyph(1, 1) reads cell 0,0. A position outside the
// grid gives a blank, and combining characters after the first code point are left out.
char32_t VirtualTerminal::glyph(int row, int col) const {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell)) return U' ';
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string VirtualTerminal::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= cols_; ++c) platform::AppendUtf8(text, glyph(row, c));
  return text;
}

std::string VirtualTerminal::row_trimmed(int row) const {
  std::string text = row_text(row);
  // In a blank row nothing is found and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A terminal's default colours do not count even if they look the same, hence the test of the
// default flags beside the index.
bool VirtualTerminal::grey_on_black(int row, int col) const {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell)) return false;
  const bool fg = VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && cell.fg.indexed.idx == 7;
  const bool bg = VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && cell.bg.indexed.idx == 0;
  return fg && bg;
}

// Asks the state layer for the current pen, not a cell for the colours it was written with.
// Underline is tested apart from the others because libvterm gives it as a number, one for each
// style, and not as a boolean.
bool VirtualTerminal::pen_is_default() const {
  VTermValue value;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  for (const VTermAttr attr :
       {VTERM_ATTR_BOLD, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE}) {
    vterm_state_get_penattr(state_, attr, &value);
    if (value.boolean) return false;
  }
  vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &value);
  return value.number == 0;
}

std::string VirtualTerminal::dump() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) {
    text += std::to_string(r) + ": " + row_trimmed(r) + "\n";
  }
  text += "cursor " + std::to_string(cursor_row()) + "," + std::to_string(cursor_col()) +
          (visible_ ? " shown" : " hidden") + " shape " + std::to_string(shape_) + "\n";
  return text;
}

int VirtualTerminal::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

int VirtualTerminal::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

// ---------------------------------------------------------------------------------------------
// PtyTerminal

PtyTerminal::PtyTerminal(PtyOptions options)
    : vt_(options.rows, options.cols),
      job_control_(options.job_control),
      term_(options.term_unset ? "" : options.term) {
  // The size goes in when the pseudo-terminal is made, so the program finds it at its first query
  // and gets no SIGWINCH for it.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  ::tcgetattr(slave, &before_);
  // The master still blocks here, as O_NONBLOCK is set last. A short write only moves `done` on.
  for (std::size_t done = 0; done < options.typed_before_start.size();) {
    const ssize_t n = ::write(master_, options.typed_before_start.data() + done,
                              options.typed_before_start.size() - done);
    if (n <= 0) throw std::runtime_error("cannot type ahead");
    done += static_cast<std::size_t>(n);
  }

  // This list is the whole environment of the program; nothing is inherited from the test process.
  // The pointers are taken in a second loop, once `env` is complete, since a growing vector moves
  // its strings and would leave earlier pointers dangling.
  std::vector<std::string> env;
  if (!options.term_unset) env.push_back("TERM=" + options.term);
  for (auto& e : options.environment) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary_path = BinaryUnderTest();
  std::vector<std::string> command = options.command;
  if (command.empty()) command.push_back(binary_path);
  std::vector<char*> args;
  for (std::string& a : command) args.push_back(a.data());
  args.push_back(nullptr);
  // execve() does not search PATH, so the first word must be a path.
  char* binary = args[0];
  char* const* argv = args.data();

  // Opening the files before the fork lets a failure be thrown in the test. O_CLOEXEC closes the
  // original descriptor at exec, while the copy dup2() makes stays open.
  int out_fd = -1;
  if (!options.stdout_path.empty()) {
    out_fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out_fd < 0) throw std::runtime_error("cannot create " + options.stdout_path);
  }
  int in_fd = -1;
  if (!options.stdin_path.empty()) {
    in_fd = ::open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) throw std::runtime_error("cannot open " + options.stdin_path);
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(master_);
    if (::login_tty(slave) != 0) ::_exit(126);  // new session, the pty as its terminal
    // login_tty() has just put the pty on 0, 1 and 2, so the files can replace them only now. The
    // pty remains the controlling terminal. Exit status 126 stands for a failed setup and 127 for
    // a failed exec.
    if (out_fd >= 0 && ::dup2(out_fd, 1) < 0) ::_exit(126);
    if (in_fd >= 0 && ::dup2(in_fd, 0) < 0) ::_exit(126);
    for (const int fd : options.closed) ::close(fd);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT and SIGABRT tests leave no core file
    if (options.job_control) {
      // The part of a shell that matters here: the job in its own group, in the foreground.
      ::signal(SIGTTOU, SIG_IGN);
      // Parent and job both set the group and the foreground, so it holds whichever runs first. A
      // background process calling tcsetpgrp() would be stopped by SIGTTOU, hence the signal is
      // ignored meanwhile; the job restores the default because an ignored signal stays ignored
      // across exec.
      const pid_t job = ::fork();
      if (job < 0) ::_exit(126);
      if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(0, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
        ::execve(binary, argv, envp.data());
        ::_exit(127);
      }
      ::setpgid(job, job);
      ::tcsetpgrp(0, job);
      // Without WUNTRACED a stopped job does not end this wait. The job's end is passed on in the
      // form reap() uses: a job killed by SIGTERM (15) makes this parent exit with 143.
      int status = 0;
      while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::execve(binary, argv, envp.data());
    ::_exit(127);
  }
  ::close(slave);
  // The slave was closed for the same reason as these: the child has its own copies. While the
  // test held the slave open, the master would never report the other side as closed.
  if (out_fd >= 0) ::close(out_fd);
  if (in_fd >= 0) ::close(in_fd);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// The job's group must be found while the master is still open, so it is killed first. If the
// foreground group is still pid_, the job has not taken over yet. An exited process is not
// signalled, since its pid may belong to another by then.
PtyTerminal::~PtyTerminal() {
  if (job_control_ && master_ >= 0) {
    const pid_t group = ::tcgetpgrp(master_);
    if (group > 0 && group != pid_) ::kill(-group, SIGKILL);
  }
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) ::close(master_);
}

void PtyTerminal::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

// When the input queue is full, waits for room in slices of 100 ms and goes on with the rest. On
// any other error, such as a terminal already closed, the remaining bytes are dropped without a
// report.
void PtyTerminal::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// True means that more may come, not that something was read: a timeout or an interrupted poll
// gives true as well. Once data is there, it reads on until EAGAIN, so that the caller's condition
// sees all that was waiting.
bool PtyTerminal::pump(int timeout_ms) {
  if (closed_) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return true;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      std::string bytes(buf, static_cast<std::size_t>(n));
      // The flag is a member because a report may begin in one read and end in a later one. The
      // removal comes first, so neither output_ nor the screen holds the reports.
      DropEmulatorReports(bytes, in_emulator_report_);
      output_ += bytes;
      vt_.feed(bytes);
      const std::string replies = vt_.take_replies();
      if (!replies.empty()) type(replies);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    closed_ = true;  // EIO: every descriptor of the program's side is closed
    return false;
  }
}

// The condition is checked before the first read, so one that already holds returns without
// touching the terminal. Slices of 50 ms let conditions on the process, which no output announces,
// be checked again. After the terminal closes, the wait gives up early only once the process is
// reaped too, as nothing can change after that.
bool PtyTerminal::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!pump(50)) {
      reap(false);
      if (condition()) return true;
      if (closed_ && exited_) return false;
      ::poll(nullptr, 0, 10);  // closed but not yet reaped: the hang guard still bounds it
    }
  }
  return true;
}

bool PtyTerminal::wait_cursor_at(int row, int col) {
  return wait_until([&] { return vt_.cursor_visible() && vt_.cursor_row() == row && vt_.cursor_col() == col; });
}

namespace {

// The first line of a small /proc file, empty when it cannot be read.
std::string ReadProcLine(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return {};
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return got ? std::string(line) : std::string();
}

// The kernel functions a task sleeps in while it waits for terminal input (poll, select, epoll,
// or a read on the terminal itself), as /proc/PID/wchan names them, without the suffixes the
// compiler adds to a function's copies. They are the host kernel's, so this holds for a program
// run under an emulator (qemu-user) too.
bool WaitsForInput(std::string wchan) {
  // Without a dot find() gives npos, and erase(npos) would throw; the minimum turns it into
  // size(), which erases nothing.
  wchan.erase(std::min(wchan.find('.'), wchan.size()));  // "poll_schedule_timeout.constprop.0"
  static const char* const kWaits[] = {"do_sys_poll", "poll_schedule_timeout", "do_select",  "core_sys_select",
                                       "ep_poll",     "do_epoll_wait",         "n_tty_read", "wait_woken",
                                       "tty_read"};
  for (const char* w : kWaits)
    if (wchan == w) return true;
  return false;
}

}  // namespace

// Whatever cannot be read or does not match counts as not blocked, so wait_blocked_on_input() just
// tries again.
bool PtyTerminal::blocked_on_input() const {
  if (exited_ || pid_ <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(program_pid());
  // Sleeping ("pid (name) S ..."), in one of the waits for input...
  const std::string stat = ReadProcLine(proc + "/stat");
  // The name may itself hold parentheses: in "7 (a) b) S 1" only the last one is followed by the
  // state.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) return false;
  if (!WaitsForInput(ReadProcLine(proc + "/wchan"))) return false;
  // ... with every byte typed so far read from the terminal's input queue.
  const char* slave_name = ::ptsname(master_);
  if (slave_name == nullptr) return false;
  // The slave is opened because FIONREAD there counts the input the program has yet to read; on
  // the master it would count output. O_NOCTTY keeps the pty from becoming the test's own
  // controlling terminal.
  const int slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return false;
  int queued = -1;
  const bool read_all = ::ioctl(slave, FIONREAD, &queued) == 0 && queued == 0;
  ::close(slave);
  return read_all;
}

bool PtyTerminal::wait_blocked_on_input() {
  return wait_until([&] { return blocked_on_input(); });
}

// With job control the foreground group's number is the program's pid, as the job made itself the
// leader. The wait lasts about two seconds; after that -1 leads to /proc paths that do not exist,
// and the queries built on them answer false.
pid_t PtyTerminal::program_pid() const {
  if (!job_control_) return pid_;
  // The job sets itself as the foreground group before it runs the program: wait for that.
  for (int tries = 0; tries < 2000; ++tries) {
    const pid_t group = ::tcgetpgrp(master_);
    if (group > 0 && group != pid_) return group;
    ::poll(nullptr, 0, 1);
  }
  return -1;
}

pid_t PtyTerminal::foreground_group() const { return ::tcgetpgrp(master_); }

// Only 'T', a stop by a signal, counts; a process held by a tracer shows 't'.
bool PtyTerminal::program_stopped() const {
  const std::string path = "/proc/" + std::to_string(program_pid()) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return false;
  const char* end_of_name = std::strrchr(line, ')');  // "pid (name) state ..."
  return end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] == 'T';
}

// SigCgt is a hexadecimal mask with signal n at bit n - 1: 4002 has bits 1 and 14 set, so SIGINT
// (2) and SIGTERM (15) are caught. `sig` must be at least 1 for the shift.
bool PtyTerminal::program_catches(int sig) const {
  FILE* f = std::fopen(("/proc/" + std::to_string(program_pid()) + "/status").c_str(), "r");
  if (f == nullptr) return false;
  char line[256];
  unsigned long long caught = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "SigCgt:", 7) == 0) caught = std::strtoull(line + 7, nullptr, 16);
  std::fclose(f);
  return ((caught >> (sig - 1)) & 1) != 0;
}

// Collects the status once; later calls return at once. With WNOHANG a process still running
// leaves everything unchanged.
void PtyTerminal::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

// Waits for both ends: a reaped process may have left output unread, and a closed terminal alone
// gives no status. If another process keeps the terminal open, the wait runs to the deadline and
// the status is still returned.
int PtyTerminal::wait_exit(std::chrono::milliseconds deadline) {
  wait_until(
      [&] {
        reap(false);
        return exited_ && closed_;
      },
      deadline);
  return exited_ ? status_ : -1;
}

termios PtyTerminal::settings_now() const {
  termios t{};
  ::tcgetattr(master_, &t);  // a pty master reports its slave's settings
  return t;
}

void PtyTerminal::set_settings(const termios& t) { ::tcsetattr(master_, TCSANOW, &t); }

std::string GivenBackProblems(const PtyTerminal& terminal) {
  std::string problems;
  if (!SameSettings(terminal.settings_before(), terminal.settings_now()))
    problems += "terminal settings differ from those before the run; ";
  return problems + ModesNotGivenBack(terminal);
}

std::string ModesNotGivenBack(const PtyTerminal& terminal) {
  std::string problems;
  const platform::TerminalTraits t = platform::TerminfoTraits(terminal.term());
  // visible_ starts false, so a run that never shows the cursor is reported too, unless the
  // terminal has no way to hide it.
  if (!terminal.screen().cursor_visible() && !t.cursor_invisible.empty()) problems += "cursor hidden; ";
  const std::string& out = terminal.output();
  // Each mode the run set must be followed by its reset, the last word on it.
  struct ModeReset {
    std::vector<std::string> set;  // any of these sets the mode
    std::string reset;
  };
  const ModeReset modes[] = {
      {{t.autowrap_off}, t.autowrap_on},     {{t.cursor_invisible}, t.cursor_normal},
      {{t.grey_on_black}, t.attributes_off}, {{t.underline_cursor, t.block_cursor}, t.default_cursor},
      {{t.alt_mode_start}, t.alt_mode_end},
  };
  for (const ModeReset& m : modes) {
    std::size_t last_set = std::string::npos;
    for (const std::string& s : m.set) {
      // A control the terminal lacks is empty, and rfind("") would match at the end of the output
      // and look like a late set.
      if (s.empty()) continue;
      const std::size_t at = out.rfind(s);
      if (at != std::string::npos && (last_set == std::string::npos || at > last_set)) last_set = at;
    }
    if (last_set == std::string::npos) continue;
    // Only the order of the last ones counts: a set at 10, a reset at 90 and another set at 120 is
    // a problem.
    const std::size_t reset = out.rfind(m.reset);
    if (reset == std::string::npos || reset < last_set) problems += "no reset after the last set of a mode; ";
  }
  // The scroll region: the last one set must be the whole screen.
  std::size_t last_region = std::string::npos;
  // Finds CSI sequences of digits and semicolons ending in 'r'. A private one such as "\x1b[?1r"
  // does not match, since the scan stops at the '?'.
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';')) ++i;
    if (i < out.size() && out[i] == 'r') last_region = at;
  }
  const std::string whole = t.Region(1, terminal.screen().rows());
  if (last_region != std::string::npos && out.compare(last_region, whole.size(), whole) != 0)
    problems += "scroll region not reset; ";
  if (!terminal.screen().pen_is_default()) problems += "the run's colours or attributes still in force; ";
  // The cursor shape: the last DECSCUSR (CSI Ps SP q) must ask for the terminal's own default.
  std::string last_shape;
  // "\x1b[2 q" yields "2". A sequence without a number leaves last_shape empty and passes, because
  // a missing parameter means 0. `i` never exceeds out.size(), so compare() cannot throw.
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9') ++i;
    if (out.compare(i, 2, " q") == 0) last_shape = out.substr(at + 2, i - at - 2);
  }
  if (!last_shape.empty() && last_shape != "0") problems += "cursor shape " + last_shape + " left, not the default; ";
  return problems;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// VMIN 1 with VTIME 0 makes a read return as soon as one byte is there, without a timer.
bool IsRawMode(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         (t.c_oflag & OPOST) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

}  // namespace torvek::testing
