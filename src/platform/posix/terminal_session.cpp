#include "platform/posix/terminal_session.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/process.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/system_calls.hpp"
#include "platform/posix/terminal_device.hpp"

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
  int key_fd = -1;                  // the keys' terminal, -1 when the keys come from elsewhere
  cc_t intr_key = _POSIX_VDISABLE;  // its saved VINTR (Ctrl+C) and VQUIT (Ctrl+\) keys
  cc_t quit_key = _POSIX_VDISABLE;
  int write_fd = -1;  // where the reset and the mode controls go
  HandlerText reset;  // the reset string, then CR LF for the ends by signal
  HandlerText enter;  // the modes set again after a continue
};

SharedState g_shared;
volatile std::sig_atomic_t g_held = 0;       // a session holds the terminal (until restore)
volatile std::sig_atomic_t g_raw = 0;        // raw mode is wanted (break_handling_off)
volatile std::sig_atomic_t g_suspended = 0;  // given back for a stop; taken again at SIGCONT
volatile std::sig_atomic_t g_redraw = 0;     // the screen is to be drawn again
volatile std::sig_atomic_t g_resized = 0;    // the window size changed
volatile std::sig_atomic_t g_cooked = -1;    // bytes typed before raw mode came back; -1: none
volatile std::sig_atomic_t g_continues = 0;  // SIGCONTs seen: tells a stop that happened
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

bool InForegroundOf(int fd) {
  const pid_t owner = ::tcgetpgrp(fd);
  return owner < 0 || owner == ::getpgrp();
}

bool InForeground() { return g_shared.count == 0 || InForegroundOf(g_shared.terminals[0].fd); }

// Whether the terminal's settings are still the run's raw mode (nobody set others since).
bool StillRaw(const HeldTerminal& t) {
  termios now{};
  return ::tcgetattr(t.fd, &now) == 0 && now.c_iflag == t.raw.c_iflag && now.c_oflag == t.raw.c_oflag &&
         now.c_lflag == t.raw.c_lflag && now.c_cc[VMIN] == t.raw.c_cc[VMIN];
}

// The terminal given back by a process in the background (stopped by SIGSTOP, which gave
// nothing back, then ended by `kill %1`): the shell owns the terminal and has drawn its own
// lines since. The reset string gives the modes back without moving the shell's cursor (it is
// framed by DECSC/DECRC); no line end is written; the settings are set back only where they are
// still the run's raw mode, for a shell that sets its own when it takes the terminal back (bash
// does, and readline's are in force while it edits). Called with SIGTTOU held back, so the
// background's tcsetattr() proceeds instead of stopping the process.
void GiveBackInBackground() {
  WriteFully(g_shared.write_fd, g_shared.reset.bytes, g_shared.reset.length);
  for (int i = 0; i < g_shared.count; ++i)
    if (StillRaw(g_shared.terminals[i]))
      (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].saved);
}

// A SIGINT or SIGQUIT the keys' terminal made of a key typed in its cooked mode (made by the
// terminal, sys::MadeByTerminal, not sent by kill()): before raw mode the terminal still turns
// Ctrl+C and Ctrl+\ into signals, but the user typed a key, and the run takes it as one. False
// for any other signal, which ends the run.
bool TakeAsTypedKey(int sig, const siginfo_t* info) {
  if (!sys::MadeByTerminal(info) || !g_held || g_shared.key_fd < 0) return false;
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

// The terminal given back by an ending signal or a fault (their step 3, signals.hpp), once.
// After a stop that gave it back (SIGTSTP, SIGTTIN, SIGTTOU) it is the shell's: nothing is left
// to give. In the background (after SIGSTOP) it is given back without disturbing the shell.
void GiveBackOnEnd() {
  if (g_held && !g_suspended) {
    if (InForeground()) GiveBackFromHandler();
    else GiveBackInBackground();
  }
  g_held = 0;
}

// Whether SIGTSTP, SIGTTIN or SIGTTOU under the default action would stop this process. The
// kernel discards them for an orphaned process group: one in which no member has a parent in
// another group of the same session. A session leader's group always is (its parent is in
// another session). Otherwise the chain of parents inside the group is followed to the first
// one outside it; when that cannot be read (or the system cannot tell a parent's parent), the
// stop is taken as possible.
bool StopCanHappen() {
  const pid_t self = ::getpid();
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  if (session == self) return false;
  pid_t p = ::getppid();
  for (int depth = 0; depth < 64 && p > 0; ++depth) {
    sys::ProcessIds ids;
    if (!sys::ProcessIdsOf(p, ids)) return true;
    if (ids.group != group) return ids.session == session;
    if (ids.parent < 0) return true;
    p = ids.parent;
  }
  return false;  // the chain ended inside the group (at init): orphaned
}

// SIGTSTP sent from outside (the keys cannot send it: ISIG is off), or SIGTTIN / SIGTTOU for a
// run in the background. The terminal is given back, then the process stops by the default
// action. When it continues, the SIGCONT handler has already taken the terminal again if it
// could.
void OnStop(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (!StopCanHappen()) {  // discarded by the kernel: as if it had not come
    errno = saved_errno;
    return;
  }
  if (g_held && !g_suspended) {
    GiveBackFromHandler();
    g_suspended = 1;
  }
  struct sigaction mine {};
  SetDefaultAction(sig, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  (void)::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);                      // stops here
  (void)::sigaction(sig, &mine, nullptr);  // this handler again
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
void OnContinue(int, siginfo_t*, void*) {
  const int saved_errno = errno;
  g_continues = g_continues + 1;
  if (g_held && InForeground()) {
    if (g_raw) TakeBackFromHandler();
    g_suspended = 0;
    g_redraw = 1;
    Wake();
  }
  errno = saved_errno;
}

void OnResize(int, siginfo_t*, void*) {
  const int saved_errno = errno;
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

// Stopped until the process group is the foreground of terminal `fd`: what the system does to a
// process in the background that sets its terminal (SIGTTOU to its group), so that the shell
// shows it stopped and its fg continues it. Nothing is given back or taken meanwhile (g_held is
// 0 at the start, and g_suspended after a stop that gave the terminal back). Returns at once in
// the foreground, and when no stop can happen (an orphaned group, or the stop did not come: no
// SIGCONT followed it), where the run goes on as it is.
void StopUntilForeground(int fd) {
  while (fd >= 0 && !InForegroundOf(fd) && StopCanHappen()) {
    const int continues = g_continues;
    (void)::kill(0, SIGTTOU);
    if (g_continues == continues) return;
  }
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

// The handlers of a session: the signals of job control and of a resize, and the faults, on top
// of the process's ending signals (StartEndingSignals). The job signals hold each other back, so
// a give-back from the background is not stopped by its own SIGTTOU. Returns the mark to restore.
int InstallSessionHandlers() {
  constexpr SignalFunction kJobHandlers[] = {OnStop, OnStop, OnStop, OnContinue, OnResize};
  static_assert(std::size(kJobHandlers) == std::size(kJobSignals));
  sigset_t jobs;
  sigemptyset(&jobs);
  for (const int sig : kJobSignals) sigaddset(&jobs, sig);
  SignalHandler handlers[std::size(kJobSignals) + std::size(kFaultSignals)];
  int count = 0;
  for (std::size_t i = 0; i < std::size(kJobSignals); ++i)
    handlers[count++] = {kJobSignals[i], kJobHandlers[i], &jobs, false};
  for (const int sig : kFaultSignals) handlers[count++] = {sig, OnFaultSignal, nullptr, false};
  StartEndingSignals();  // already done by main; a session made elsewhere gets them here
  return InstallHandlers(handlers, count);
}

}  // namespace

TerminalSession::TerminalSession(int key_fd, int screen_fd)
    : screen_fd_(screen_fd), keys_at_terminal_(key_fd >= 0 && ::isatty(key_fd)) {
  // Nothing is held yet: no handler reads the shared state while it is set up (g_held is 0).
  g_shared = SharedState{};
  g_held = 0;
  g_suspended = 0;
  g_continues = 0;
  handlers_mark_ = InstallSessionHandlers();
  // Started in the background (`torvek &`): the terminal is left alone, the process stopped,
  // until the shell brings it to the foreground; its settings are read there.
  StopUntilForeground(keys_at_terminal_ ? key_fd : screen_fd);
  sigset_t old;
  BlockHandledSignals(&old);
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
  g_redraw = 0;
  g_resized = 0;
  g_cooked = -1;
  g_signal_key_count = 0;
  if (sys::OpenPipe(g_wake, /*nonblocking=*/true) != 0) g_wake[0] = g_wake[1] = -1;
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  // A Ctrl+C typed since the process started, held until now, is the key it was (or ends the
  // run, when the keys are not this terminal's).
  SetEndingSteps({TakeAsTypedKey, GiveBackOnEnd});
}

TerminalSession::TerminalSession(int key_fd, int screen_fd, TerminalRenderer* screen, int size_fd)
    : TerminalSession(key_fd, screen_fd) {
  if (screen != nullptr) attach_screen(screen, size_fd);
}

void TerminalSession::attach_screen(TerminalRenderer* screen, int size_fd) {
  screen_ = screen;
  size_fd_ = size_fd >= 0 ? size_fd : screen_fd_;
  rebuild_reset();
  // Served before any screen operation too, so nothing is drawn at a size that is gone; the
  // wake-up stays in the pipe, for the key wait to report the change to the editor.
  screen_->set_before_operation([this] {
    // Continued in the background (bg) after a stop that gave the terminal back: nothing is
    // drawn until the shell brings the run to the foreground, whose continue takes it again.
    if (g_suspended) StopUntilForeground(g_shared.count > 0 ? g_shared.terminals[0].fd : -1);
    if (g_resized || g_redraw) serve(/*drain=*/false);
  });
}

TerminalSession::~TerminalSession() {
  restore();
  if (screen_ != nullptr) screen_->set_before_operation({});
  SetEndingSteps({});
  sigset_t old;
  BlockHandledSignals(&old);
  RestoreHandlers(handlers_mark_);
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
  BlockHandledSignals(&old);
  g_shared.reset.set(reset_);
  g_shared.enter.set(enter);
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::optional<std::string> TerminalSession::variable(std::string_view name) { return EnvironmentVariable(name); }

void TerminalSession::break_handling_off() {
  sigset_t old;
  BlockHandledSignals(&old);
  g_held = 1;
  g_raw = 1;
  g_cooked = -1;
  TakeBackFromHandler();
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  hand_over_typed();
}

void TerminalSession::hand_over_typed() {
  if (g_signal_key_count == 0 && g_cooked < 0) return;  // a glance; taken with the signals blocked
  sigset_t old;
  BlockHandledSignals(&old);
  std::string signal_keys;
  for (int i = 0; i < g_signal_key_count; ++i) signal_keys.push_back(static_cast<char>(g_signal_keys[i]));
  g_signal_key_count = 0;
  const int cooked = g_cooked;
  g_cooked = -1;
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (on_signal_keys_ && !signal_keys.empty()) on_signal_keys_(signal_keys);
  if (on_raw_mode_ && cooked >= 0) on_raw_mode_(static_cast<std::size_t>(cooked));
}

void TerminalSession::restore() {
  if (!g_held) return;
  if (screen_ != nullptr && !screen_->finished()) screen_->flush();
  sigset_t old;
  BlockHandledSignals(&old);
  if (g_held && g_suspended) {
    g_held = 0;  // given back at a stop and the shell's since
    g_raw = 0;
  }
  if (g_held) {
    // A screen that finished has given itself back, its cursor at the print position: only the
    // keys' mode is left (the full reset would move the cursor where there is no DECSC/DECRC).
    if (screen_ != nullptr && screen_->finished())
      WriteFully(g_shared.write_fd, keys_reset_.data(), keys_reset_.size());
    else WriteFully(g_shared.write_fd, g_shared.reset.bytes, g_shared.reset.length);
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
  hand_over_typed();
  if (screen_ == nullptr || screen_->finished() || (!resized && !redraw)) return;
  unreported_change_ = true;
  const ScreenSize now = TerminalSize(size_fd_);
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
