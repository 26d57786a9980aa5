#include "platform/terminal_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/stream_io.hpp"

extern char** environ;

namespace torvek::platform {

namespace {

// ---------------------------------------------------------------------------------------------
// State shared with the signal handlers. Written only while the handlers cannot run (before
// they are installed, or with the signals blocked); the handlers read it and touch only the
// sig_atomic_t flags.

constexpr int kMaxTerminals = 2;  // the keys' terminal and the screen's, when they differ

struct HeldTerminal {
  int fd = -1;
  termios saved{};  // as the run found it
  termios raw{};    // the run's mode
};

// The strings a handler writes, copied in whole or not at all: a control cut short would leave
// the terminal in a state of its own. Each is a dozen controls of a few bytes at most, so a
// few hundred bytes hold them many times over; a copy that does not fit means a terminfo entry
// gone wrong, and then the handler gives back the settings alone.
struct HandlerText {
  char bytes[512] = {};
  std::size_t length = 0;

  void set(const std::string& text) {
    length = 0;
    if (text.size() > sizeof bytes) return;
    std::memcpy(bytes, text.data(), text.size());
    length = text.size();
  }
};

struct SharedState {
  HeldTerminal terminals[kMaxTerminals];
  int count = 0;
  int key_fd = -1;                   // the keys' terminal, -1 when the keys come from elsewhere
  cc_t intr_key = _POSIX_VDISABLE;   // its saved VINTR (Ctrl+C) and VQUIT (Ctrl+\) keys
  cc_t quit_key = _POSIX_VDISABLE;
  int write_fd = -1;                 // where the reset and the mode controls go
  HandlerText reset;                 // the reset string, then CR LF for the ends by signal
  HandlerText enter;                 // the modes set again after a continue
};

SharedState g_shared;
volatile std::sig_atomic_t g_held = 0;       // a session holds the terminal (until restore)
volatile std::sig_atomic_t g_raw = 0;        // raw mode is wanted (break_handling_off)
volatile std::sig_atomic_t g_suspended = 0;  // given back for a stop; taken again at SIGCONT
volatile std::sig_atomic_t g_redraw = 0;     // the screen is to be drawn again
volatile std::sig_atomic_t g_resized = 0;    // the window size changed
volatile std::sig_atomic_t g_cooked = -1;    // bytes typed before raw mode came back; -1: none
// The keys that made SIGINT or SIGQUIT on the keys' terminal before raw mode took effect (typed
// while the program started, or in the moment after a continue), in the order typed: the
// kernel took them out of the input, so they are handed to the keyboard from here. Written by
// the handlers of those two signals, which block each other; taken with them blocked.
constexpr int kMaxSignalKeys = 16;
volatile std::sig_atomic_t g_signal_keys[kMaxSignalKeys];
volatile std::sig_atomic_t g_signal_key_count = 0;
// The self-pipe of the session: the continue and resize handlers write a byte to it, so a key
// wait that began after the signal arrived (and was not interrupted by it) still wakes up and
// does the redraw. Both ends are non-blocking; -1 when there is none.
int g_wake[2] = {-1, -1};

void Wake() {
  if (g_wake[1] >= 0) {
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);  // a full pipe already holds a wake-up
  }
}

// The signals a session handles, and how.
enum class SignalRole : std::uint8_t {
  Ending,  // ends the process: the terminal back, then the action the process had before
  Fault,   // a crash: the same, and a real fault happens again under that action
  Stop,    // SIGTSTP, SIGTTIN, SIGTTOU
  Resume,  // SIGCONT
  Resize,  // SIGWINCH
};
struct HandledSignal {
  int sig;
  SignalRole role;
};
// The signals a session handles besides the ending signals (EndingSignals()) and the faults.
constexpr HandledSignal kJobSignals[] = {
    {SIGTSTP, SignalRole::Stop},   {SIGTTIN, SignalRole::Stop},     {SIGTTOU, SignalRole::Stop},
    {SIGCONT, SignalRole::Resume}, {SIGWINCH, SignalRole::Resize},
};
HandledSignal g_signals[kMaxSignals];
int g_signal_count = 0;
struct sigaction g_previous[kMaxSignals];  // the actions before the session
bool g_installed[kMaxSignals];             // false: left alone (ignored when the run started)

void ListSignals() {
  int ending[kMaxSignals];
  const int count = EndingSignals(ending, kMaxSignals);
  g_signal_count = 0;
  for (int i = 0; i < count; ++i) g_signals[g_signal_count++] = {ending[i], SignalRole::Ending};
  for (const HandledSignal& h : kJobSignals)
    if (g_signal_count < kMaxSignals) g_signals[g_signal_count++] = h;
  for (const int sig : kFaultSignals)
    if (g_signal_count < kMaxSignals) g_signals[g_signal_count++] = {sig, SignalRole::Fault};
}

// Gives the terminal back from a signal handler: the reset string, a line end so that whatever
// comes next starts on a line of its own, the saved settings.
void GiveBackFromHandler() {
  WriteFully(g_shared.write_fd, g_shared.reset.bytes, g_shared.reset.length);
  WriteFully(g_shared.write_fd, "\r\n", 2);
  for (int i = 0; i < g_shared.count; ++i)
    (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].saved);
}

// Raw mode and the modes again (at the start, at a continue, or after a stop that did not
// happen). The bytes waiting went through the settings in force until now (the saved ones, or
// whatever the shell set while the process was stopped): when those turn CR into LF, how many
// they are, for the keyboard.
void TakeBackFromHandler() {
  termios now{};
  const bool translated = g_shared.key_fd >= 0 && ::tcgetattr(g_shared.key_fd, &now) == 0 &&
                          (now.c_iflag & ICRNL) != 0 && (now.c_iflag & IGNCR) == 0;
  for (int i = 0; i < g_shared.count; ++i)
    (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].raw);
  WriteFully(g_shared.write_fd, g_shared.enter.bytes, g_shared.enter.length);
  int waiting = 0;
  if (translated && ::ioctl(g_shared.key_fd, FIONREAD, &waiting) == 0) g_cooked = waiting;
}

bool InForeground() {
  if (g_shared.count == 0) return true;
  const pid_t owner = ::tcgetpgrp(g_shared.terminals[0].fd);
  return owner < 0 || owner == ::getpgrp();
}

// Puts back the action `sig` had before the session (the default, as a rule).
void RestorePreviousAction(int sig) {
  for (int i = 0; i < g_signal_count; ++i)
    if (g_signals[i].sig == sig) (void)::sigaction(sig, &g_previous[i], nullptr);
}

// A SIGINT or SIGQUIT the keys' terminal made of a key typed in its cooked mode (the kernel's
// own signal, SI_KERNEL, not one sent by kill()): before raw mode the terminal still turns
// Ctrl+C and Ctrl+\ into signals, but the user typed a key, and the run takes it as one. False
// for any other signal, which ends the run.
bool TakeAsTypedKey(int sig, const siginfo_t* info) {
  if (info == nullptr || info->si_code != SI_KERNEL || !g_held || g_shared.key_fd < 0) return false;
  const cc_t key = sig == SIGINT ? g_shared.intr_key : sig == SIGQUIT ? g_shared.quit_key : _POSIX_VDISABLE;
  if (key == _POSIX_VDISABLE) return false;
  const int count = g_signal_key_count;
  if (count < kMaxSignalKeys) {
    g_signal_keys[count] = key;
    g_signal_key_count = count + 1;
  }
  Wake();
  return true;
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (TakeAsTypedKey(sig, info)) {
    errno = saved_errno;
    return;
  }
  if (g_held) GiveBackFromHandler();
  g_held = 0;
  FdStreams::SettleFromSignal();  // what the run wrote is sent, its unused input given back
  RestorePreviousAction(sig);
  (void)::raise(sig);  // blocked while this handler runs: taken when it returns
  errno = saved_errno;
}

// A crash (or the same signal sent). A real fault is not raised again: returning runs the
// faulting instruction again under the previous action, which then sees the real fault.
void OnFault(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_held) GiveBackFromHandler();
  g_held = 0;
  RestorePreviousAction(sig);
  if (info == nullptr || info->si_code <= 0) (void)::raise(sig);  // sent by kill() or raise()
  errno = saved_errno;
}

// The parent, process group and session of process `pid` from /proc/PID/stat ("pid (comm) state
// ppid pgrp session ..."), with async-signal-safe calls only. False when it cannot be read.
bool ReadProcessIds(pid_t pid, pid_t& parent, pid_t& group, pid_t& session) {
  char path[32] = "/proc/";
  char digits[16];
  int n = 0;
  for (long v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  std::memcpy(path + at, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return false;
  buf[got] = '\0';
  const char* p = nullptr;
  for (ssize_t i = got - 1; i >= 0; --i)
    if (buf[i] == ')') {
      p = buf + i + 1;
      break;
    }
  if (p == nullptr) return false;
  long fields[3] = {0, 0, 0};
  while (*p == ' ') ++p;
  while (*p != ' ' && *p != '\0') ++p;  // the state
  for (long& f : fields) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') f = f * 10 + (*p++ - '0');
  }
  parent = static_cast<pid_t>(fields[0]);
  group = static_cast<pid_t>(fields[1]);
  session = static_cast<pid_t>(fields[2]);
  return true;
}

// Whether SIGTSTP, SIGTTIN or SIGTTOU under the default action would stop this process. The
// kernel discards them for an orphaned process group: one in which no member has a parent in
// another group of the same session. A session leader's group always is (its parent is in
// another session). Otherwise the chain of parents inside the group is followed to the first
// one outside it; when that cannot be read, the stop is taken as possible.
bool StopCanHappen() {
  const pid_t self = ::getpid();
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  if (session == self) return false;
  pid_t p = ::getppid();
  for (int depth = 0; depth < 64 && p > 0; ++depth) {
    pid_t parent = 0, parent_group = 0, parent_session = 0;
    if (!ReadProcessIds(p, parent, parent_group, parent_session)) return true;
    if (parent_group != group) return parent_session == session;
    p = parent;
  }
  return false;  // the chain ended inside the group (at init): orphaned
}

void OnStop(int sig);

void InstallStopHandler(int sig) {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(sig, &sa, nullptr);
}

// SIGTSTP sent from outside (the keys cannot send it: ISIG is off), or SIGTTIN / SIGTTOU for a
// run in the background. The terminal is given back, then the process stops by the default
// action. When it continues, the SIGCONT handler has already taken the terminal again if it
// could.
void OnStop(int sig) {
  const int saved_errno = errno;
  if (!StopCanHappen()) {  // discarded by the kernel: as if it had not come
    errno = saved_errno;
    return;
  }
  if (g_held && !g_suspended) {
    GiveBackFromHandler();
    g_suspended = 1;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);  // stops here
  InstallStopHandler(sig);
  if (g_suspended && InForeground()) {
    // No SIGCONT came: the stop did not happen after all. The terminal is the run's again (in
    // the background it is the shell's until the continue that comes with fg).
    if (g_raw) TakeBackFromHandler();
    g_suspended = 0;
    g_redraw = 1;
    Wake();
  }
  errno = saved_errno;
}

// Continued: raw mode and the modes again, and a redraw at the next safe point, whatever stopped
// the process: SIGTSTP gave the terminal back first, SIGSTOP (which no process can catch) did
// not, and the shell had it meanwhile all the same. In the background the terminal is the
// shell's: it is taken at the SIGCONT that comes with fg.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_held && InForeground()) {
    if (g_raw) TakeBackFromHandler();
    g_suspended = 0;
    g_redraw = 1;
    Wake();
  }
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

void HoldTerminal(int fd) {
  if (fd < 0 || !::isatty(fd) || g_shared.count >= kMaxTerminals) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  for (int i = 0; i < g_shared.count; ++i) {
    struct stat other {};
    if (::fstat(g_shared.terminals[i].fd, &other) == 0 && other.st_rdev == st.st_rdev) return;
  }
  HeldTerminal& t = g_shared.terminals[g_shared.count];
  if (::tcgetattr(fd, &t.saved) != 0) return;
  t.fd = fd;
  t.raw = t.saved;
  t.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // IXON would eat Ctrl+S and Ctrl+Q; Enter is to arrive as CR (ICRNL, INLCR, IGNCR off); all
  // eight bits of UTF-8 (ISTRIP off).
  t.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // A break condition (the Break key of a serial terminal, the Linux console's Ctrl+Break) is the
  // editor's break key, not the system's: BRKINT would raise SIGINT whatever ISIG says, and
  // IGNBRK would lose it. With PARMRK it is read as the bytes FF 00 00 (POSIX termios), which no
  // UTF-8 text holds; a plain FF byte then arrives doubled, FF FF. The decoder knows both.
  t.raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | IGNBRK);
  t.raw.c_iflag |= PARMRK;
  t.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the screen writes its own controls
  t.raw.c_cc[VMIN] = 1;
  t.raw.c_cc[VTIME] = 0;
  ++g_shared.count;
}

void BlockSignals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < g_signal_count; ++i) sigaddset(&set, g_signals[i].sig);
  (void)::sigprocmask(SIG_BLOCK, &set, old);
}

}  // namespace

TerminalSession::TerminalSession(int key_fd, int screen_fd) : keys_at_terminal_(key_fd >= 0 && ::isatty(key_fd)) {
  ListSignals();
  sigset_t old;
  BlockSignals(&old);
  g_shared = SharedState{};
  HoldTerminal(key_fd);
  HoldTerminal(screen_fd);
  g_shared.write_fd = screen_fd >= 0 ? screen_fd : key_fd;
  if (keys_at_terminal_) {
    g_shared.key_fd = key_fd;
    termios keys{};
    if (::tcgetattr(key_fd, &keys) == 0) {
      g_shared.intr_key = keys.c_cc[VINTR];
      g_shared.quit_key = keys.c_cc[VQUIT];
    }
  }
  rebuild_reset();
  g_held = 1;
  g_raw = 0;
  g_suspended = 0;
  g_redraw = 0;
  g_resized = 0;
  g_cooked = -1;
  g_signal_key_count = 0;
  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;

  for (int i = 0; i < g_signal_count; ++i) {
    const HandledSignal& h = g_signals[i];
    (void)::sigaction(h.sig, nullptr, &g_previous[i]);
    // A signal ignored when the run started (nohup ignores SIGHUP) stays ignored.
    g_installed[i] = !(h.role == SignalRole::Ending && g_previous[i].sa_handler == SIG_IGN);
    if (!g_installed[i]) continue;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a key wait interrupted by a continue or a resize returns, so the redraw
    // is done at once.
    sa.sa_flags = 0;
    switch (h.role) {
      case SignalRole::Ending:
        sa.sa_sigaction = OnEndingSignal;
        sa.sa_flags = SA_SIGINFO;
        sigaddset(&sa.sa_mask, SIGINT);  // the two that may be keys: one at a time
        sigaddset(&sa.sa_mask, SIGQUIT);
        break;
      case SignalRole::Fault:
        sa.sa_sigaction = OnFault;
        sa.sa_flags = SA_SIGINFO;
        break;
      case SignalRole::Stop: sa.sa_handler = OnStop; break;
      case SignalRole::Resume: sa.sa_handler = OnContinue; break;
      case SignalRole::Resize: sa.sa_handler = OnResize; break;
    }
    (void)::sigaction(h.sig, &sa, nullptr);
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

TerminalSession::TerminalSession(int key_fd, TerminalRenderer* screen)
    : TerminalSession(key_fd, screen != nullptr ? screen->fd() : -1) {
  if (screen != nullptr) attach_screen(screen);
}

void TerminalSession::attach_screen(TerminalRenderer* screen) {
  screen_ = screen;
  rebuild_reset();
  // Served before any screen operation too, so nothing is drawn at a size that is gone; the
  // wake-up stays in the pipe, for the key wait to report the change to the editor.
  screen_->set_before_operation([this] {
    if (g_resized || g_redraw) serve(/*drain=*/false);
  });
}

TerminalSession::~TerminalSession() {
  restore();
  if (screen_ != nullptr) screen_->set_before_operation({});
  sigset_t old;
  BlockSignals(&old);
  for (int i = 0; i < g_signal_count; ++i)
    if (g_installed[i]) (void)::sigaction(g_signals[i].sig, &g_previous[i], nullptr);
  g_shared = SharedState{};
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void TerminalSession::rebuild_reset() {
  // The reset string: the screen given back (when it is a terminal), then xterm's Alt mode as it
  // was (when the keys come from a terminal that got the mode). The modes for a continue: the
  // Alt mode again, autowrap off.
  reset_.clear();
  keys_reset_.clear();
  std::string enter;
  if (screen_ != nullptr) {
    reset_ += screen_->reset_controls();
    if (keys_at_terminal_) {
      keys_reset_ = screen_->traits().alt_mode_end;
      enter += screen_->traits().alt_mode_start;
    }
    reset_ += keys_reset_;
    enter += screen_->traits().autowrap_off;
  }
  sigset_t old;
  BlockSignals(&old);
  g_shared.reset.set(reset_);
  g_shared.enter.set(enter);
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::vector<std::string> TerminalSession::environment() { return EnvironmentEntries(); }

void TerminalSession::break_handling_off() {
  sigset_t old;
  BlockSignals(&old);
  g_held = 1;
  g_raw = 1;
  g_cooked = -1;
  TakeBackFromHandler();
  const int cooked = g_cooked;
  g_cooked = -1;
  const std::string signal_keys = TakeSignalKeys();
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (on_signal_keys_ && !signal_keys.empty()) on_signal_keys_(signal_keys);
  if (on_raw_mode_ && cooked > 0) on_raw_mode_(static_cast<std::size_t>(cooked));
}

std::string TerminalSession::TakeSignalKeys() {
  std::string keys;
  for (int i = 0; i < g_signal_key_count; ++i) keys.push_back(static_cast<char>(g_signal_keys[i]));
  g_signal_key_count = 0;
  return keys;
}

void TerminalSession::restore() {
  if (!g_held) return;
  if (screen_ != nullptr && !screen_->finished()) screen_->flush();
  sigset_t old;
  BlockSignals(&old);
  if (g_held) {
    // A screen that finished has given itself back, its cursor at the print position: only the
    // keys' mode is left (the full reset would move the cursor where there is no DECSC/DECRC).
    if (screen_ != nullptr && screen_->finished())
      WriteFully(g_shared.write_fd, keys_reset_.data(), keys_reset_.size());
    else
      WriteFully(g_shared.write_fd, g_shared.reset.bytes, g_shared.reset.length);
    for (int i = 0; i < g_shared.count; ++i)
      (void)::tcsetattr(g_shared.terminals[i].fd, TCSADRAIN, &g_shared.terminals[i].saved);
    g_held = 0;
    g_raw = 0;
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

int TerminalSession::wake_fd() const { return g_wake[0]; }

bool TerminalSession::service_signals() {
  serve(/*drain=*/true);
  return std::exchange(unreported_change_, false);
}

void TerminalSession::serve(bool drain) {
  // The flags first, then the wake-ups: a signal after this point leaves both for next time.
  const bool resized = g_resized != 0;
  const bool redraw = g_redraw != 0;
  g_resized = 0;
  g_redraw = 0;
  char bytes[64];
  if (drain && g_wake[0] >= 0)
    while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
    }
  if (g_signal_key_count > 0) {  // a glance; taken with the signals blocked
    sigset_t old;
    BlockSignals(&old);
    const std::string signal_keys = TakeSignalKeys();
    (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (on_signal_keys_ && !signal_keys.empty()) on_signal_keys_(signal_keys);
  }
  const int cooked = g_cooked;
  if (cooked >= 0) {
    g_cooked = -1;
    if (on_raw_mode_) on_raw_mode_(static_cast<std::size_t>(cooked));
  }
  if (screen_ == nullptr || screen_->finished() || (!resized && !redraw)) return;
  unreported_change_ = true;
  const ScreenSize now = TerminalSize(screen_->size_fd());
  const ScreenSize was = screen_->current_size();
  if (now.rows != was.rows || now.cols != was.cols) {
    screen_->resize(now);  // drawn again at the new size
    rebuild_reset();
  } else {
    // A continue, or a resize back and forth: xterm resets the scroll region on a resize, and
    // the shell had the terminal at a stop.
    screen_->redraw();
  }
}

}  // namespace torvek::platform
