#include "platform/terminal.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.hpp"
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

struct SharedState {
  HeldTerminal terminals[kMaxTerminals];
  int count = 0;
  int write_fd = -1;                 // where the reset and the mode controls go
  char reset[160] = {};              // the reset string, then CR LF for the ends by signal
  std::size_t reset_len = 0;         // without the CR LF
  char enter[48] = {};               // the modes set again after a continue
  std::size_t enter_len = 0;
};

SharedState g_shared;
volatile std::sig_atomic_t g_held = 0;       // a session holds the terminal (until restore)
volatile std::sig_atomic_t g_raw = 0;        // raw mode is wanted (break_handling_off)
volatile std::sig_atomic_t g_suspended = 0;  // given back for a stop; taken again at SIGCONT
volatile std::sig_atomic_t g_redraw = 0;     // the screen is to be drawn again
volatile std::sig_atomic_t g_resized = 0;    // the window size changed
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
  Stop,    // SIGTSTP
  Resume,  // SIGCONT
  Resize,  // SIGWINCH
};
struct HandledSignal {
  int sig;
  SignalRole role;
};
constexpr HandledSignal kSignals[] = {
    {SIGTERM, SignalRole::Ending}, {SIGHUP, SignalRole::Ending},  {SIGINT, SignalRole::Ending},
    {SIGQUIT, SignalRole::Ending}, {SIGABRT, SignalRole::Ending}, {SIGSEGV, SignalRole::Fault},
    {SIGBUS, SignalRole::Fault},   {SIGILL, SignalRole::Fault},   {SIGFPE, SignalRole::Fault},
    {SIGTSTP, SignalRole::Stop},   {SIGCONT, SignalRole::Resume}, {SIGWINCH, SignalRole::Resize},
};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction g_previous[kSignalCount];  // the actions before the session
bool g_installed[kSignalCount];             // false: left alone (ignored when the run started)


// Gives the terminal back from a signal handler: the reset string, a line end so that whatever
// comes next starts on a line of its own, the saved settings.
void GiveBackFromHandler() {
  WriteFully(g_shared.write_fd, g_shared.reset, g_shared.reset_len + 2);
  for (int i = 0; i < g_shared.count; ++i)
    (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].saved);
}

bool InForeground() {
  if (g_shared.count == 0) return true;
  const pid_t owner = ::tcgetpgrp(g_shared.terminals[0].fd);
  return owner < 0 || owner == ::getpgrp();
}

// Puts back the action `sig` had before the session (the default, as a rule).
void RestorePreviousAction(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i].sig == sig) (void)::sigaction(sig, &g_previous[i], nullptr);
}

void OnEndingSignal(int sig) {
  const int saved_errno = errno;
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

void OnStop(int sig);

void InstallStopHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(SIGTSTP, &sa, nullptr);
}

// SIGTSTP sent from outside (the keys cannot send it: ISIG is off). The terminal is given back,
// then the process stops by the default action. When it continues, the SIGCONT handler has
// already taken the terminal again if it could.
void OnStop(int sig) {
  const int saved_errno = errno;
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
  (void)::raise(sig);  // stops here (a process group without a shell ignores it)
  InstallStopHandler();
  errno = saved_errno;
}

// Continued: raw mode and the modes again, and a redraw at the next safe point. In the
// background the terminal is not touched (the shell has it); the SIGCONT that brings the process
// to the foreground does it.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_held && InForeground()) {
    if (g_raw) {
      for (int i = 0; i < g_shared.count; ++i)
        (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].raw);
      WriteFully(g_shared.write_fd, g_shared.enter, g_shared.enter_len);
    }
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

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The glyph a cell's code is drawn with. Never a control character: a table entry that were
// one would show as "?" rather than act on the terminal.
char32_t GlyphOf(std::uint8_t code) {
  if (code == 0 || code == 32) return U' ';
  if (code > 32 && code < 127) return code;
  const char32_t ch = Cp437ToUnicode(code);
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0xFFFF) return U'?';
  return ch;
}

constexpr char kCsi[] = "\x1b[";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";     // DECAWM off
constexpr std::string_view kAutowrapOn = "\x1b[?7h";      // DECAWM on
constexpr std::string_view kCursorHide = "\x1b[?25l";     // DECTCEM hide
constexpr std::string_view kCursorShow = "\x1b[?25h";     // DECTCEM show
constexpr std::string_view kGreyOnBlack = "\x1b[0;37;40m";  // SGR 0;37;40
constexpr std::string_view kColoursReset = "\x1b[0m";     // SGR 0
constexpr std::string_view kEraseScreen = "\x1b[2J";      // ED 2
constexpr std::string_view kRegionReset = "\x1b[r";       // DECSTBM, whole screen
constexpr std::string_view kSaveCursor = "\x1b" "7";      // DECSC
constexpr std::string_view kRestoreCursor = "\x1b" "8";   // DECRC
constexpr std::string_view kAltModeSave = "\x1b[?1036s";     // XTSAVE metaSendsEscape
constexpr std::string_view kAltModeSet = "\x1b[?1036h";      // DECSET metaSendsEscape
constexpr std::string_view kAltModeRestore = "\x1b[?1036r";  // XTRESTORE metaSendsEscape

std::string_view ShapeControl(const TerminalTraits& traits, CursorShape shape) {
  if (traits.linux_console)
    return shape == CursorShape::Underline ? "\x1b[?2c" : "\x1b[?4c";  // underline, lower half
  return shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[2 q";  // DECSCUSR 4 / 2
}

std::string_view DefaultShapeControl(const TerminalTraits& traits) {
  return traits.linux_console ? "\x1b[?0c" : "\x1b[0 q";  // console default / DECSCUSR 0
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TerminalScreen

TerminalScreen::TerminalScreen(int fd, TerminalTraits traits, int size_fd)
    : fd_(fd), size_fd_(size_fd < 0 ? fd : size_fd), traits_(traits) {
  resize_shadow(read_size());
  enter_modes();
}

TerminalScreen::~TerminalScreen() {
  if (!out_.empty()) write_all(out_);
}

ScreenSize TerminalScreen::read_size() const {
  winsize ws{};
  if (::ioctl(size_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    return ScreenSize{ws.ws_row, ws.ws_col};
  return ScreenSize{};
}

void TerminalScreen::resize_shadow(ScreenSize size) {
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(size.rows) * size.cols, 32);
  for (int r = 1; r <= std::min(size.rows, size_.rows); ++r)
    for (int c = 1; c <= std::min(size.cols, size_.cols); ++c)
      cells[static_cast<std::size_t>((r - 1) * size.cols + (c - 1))] = shadow(r, c);
  size_ = size;
  cells_ = std::move(cells);
}

std::uint8_t TerminalScreen::shadow(int row, int col) const {
  if (row < 1 || row > size_.rows || col < 1 || col > size_.cols || cells_.empty()) return 32;
  return cells_[static_cast<std::size_t>((row - 1) * size_.cols + (col - 1))];
}

void TerminalScreen::append_csi(int a, char final) {
  out_ += kCsi;
  AppendNumber(out_, a);
  out_.push_back(final);
}

void TerminalScreen::append_csi(int a, int b, char final) {
  out_ += kCsi;
  AppendNumber(out_, a);
  out_.push_back(';');
  AppendNumber(out_, b);
  out_.push_back(final);
}

void TerminalScreen::enter_modes() {
  out_ += kAutowrapOff;
  out_ += kCursorHide;
  out_ += kGreyOnBlack;
  shown_visible_ = false;
  shape_known_ = false;
  region_top_ = region_bottom_ = 0;
  set_region(1, size_.rows - 1);  // the TextArea
  term_row_ = kUnknown;
}

void TerminalScreen::set_region(int top, int bottom) {
  if (top >= bottom) return;  // DECSTBM needs two lines at least
  append_csi(top, bottom, 'r');  // DECSTBM; homes the cursor
  region_top_ = top;
  region_bottom_ = bottom;
  term_row_ = kUnknown;
}

void TerminalScreen::move_to(int row, int col) {
  if (term_row_ == row && term_col_ == col) return;
  append_csi(row, col, 'H');  // CUP
  term_row_ = row;
  term_col_ = col;
}

void TerminalScreen::emit_cell(int row, int col, std::uint8_t code) {
  move_to(row, col);
  const char32_t glyph = GlyphOf(code);
  AppendUtf8(out_, glyph);
  // An ASCII glyph advances the cursor one column (it stays in the last column: autowrap is
  // off). A wider glyph may be drawn one or two columns wide: the next cell gets its own CUP.
  if (glyph < 0x80 && col < size_.cols)
    term_col_ = col + 1;
  else
    term_row_ = kUnknown;
}

void TerminalScreen::paint_blank_row(int row) {
  move_to(row, 1);
  out_.append(static_cast<std::size_t>(size_.cols), ' ');
  term_row_ = kUnknown;
}

ScreenSize TerminalScreen::size() {
  service_signals();
  return size_;
}

void TerminalScreen::put(int row, int col, std::uint8_t code) {
  service_signals();
  if (row < 1 || row > size_.rows || col < 1 || col > size_.cols) return;
  if (code == 0) code = 32;
  cells_[static_cast<std::size_t>((row - 1) * size_.cols + (col - 1))] = code;
  emit_cell(row, col, code);
}

void TerminalScreen::clear() {
  service_signals();
  std::fill(cells_.begin(), cells_.end(), std::uint8_t{32});
  if (traits_.back_color_erase) {
    out_ += kGreyOnBlack;  // ED fills with the current background
    out_ += kEraseScreen;
  } else {
    for (int r = 1; r <= size_.rows; ++r) paint_blank_row(r);
  }
}

void TerminalScreen::scroll_up(int top, int bottom) {
  service_signals();
  top = std::max(top, 1);
  bottom = std::min(bottom, size_.rows);
  if (top > bottom) return;
  const auto cols = static_cast<std::ptrdiff_t>(size_.cols);
  auto row_begin = [&](int row) { return cells_.begin() + (row - 1) * cols; };
  std::copy(row_begin(top + 1), row_begin(bottom + 1), row_begin(top));
  std::fill(row_begin(bottom), row_begin(bottom + 1), std::uint8_t{32});
  if (top == bottom) {
    paint_blank_row(bottom);
    return;
  }
  if (region_top_ != top || region_bottom_ != bottom) set_region(top, bottom);
  move_to(bottom, 1);
  out_.push_back('\n');  // LF at the region's bottom line scrolls the region
  if (!traits_.back_color_erase) paint_blank_row(bottom);
}

void TerminalScreen::show_cursor(int row, int col, CursorShape shape) {
  service_signals();
  if (row < 1 || row > size_.rows || col < 1 || col > size_.cols) return;
  cursor_visible_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_shape_ = shape;
}

void TerminalScreen::hide_cursor() {
  service_signals();
  cursor_visible_ = false;
  if (shown_visible_) {
    out_ += kCursorHide;
    shown_visible_ = false;
  }
}

void TerminalScreen::bell() {
  service_signals();
  out_.push_back('\a');  // BEL
}

void TerminalScreen::emit_cursor() {
  if (!cursor_visible_) return;
  move_to(cursor_row_, cursor_col_);
  if (!shape_known_ || shown_shape_ != cursor_shape_) {
    out_ += ShapeControl(traits_, cursor_shape_);
    shown_shape_ = cursor_shape_;
    shape_known_ = true;
  }
  if (!shown_visible_) {
    out_ += kCursorShow;
    shown_visible_ = true;
  }
}

void TerminalScreen::flush() {
  service_signals();
  emit_cursor();
  if (out_.empty()) return;
  write_all(out_);
  out_.clear();
}

void TerminalScreen::finish(int row, int col) {
  service_signals();
  row = std::clamp(row, 1, size_.rows);
  col = std::clamp(col, 1, size_.cols);
  out_ += kRegionReset;  // homes the cursor: position afterwards
  region_top_ = region_bottom_ = 0;
  out_ += kAutowrapOn;
  out_ += kColoursReset;
  term_row_ = kUnknown;
  move_to(row, col);
  out_ += DefaultShapeControl(traits_);
  out_ += kCursorShow;
  cursor_visible_ = shown_visible_ = true;
  shape_known_ = false;
  finished_ = true;
  write_all(out_);
  out_.clear();
}

void TerminalScreen::redraw() {
  enter_modes();
  for (int r = 1; r <= size_.rows; ++r)
    for (int c = 1; c <= size_.cols; ++c) emit_cell(r, c, shadow(r, c));
}

void TerminalScreen::service_signals() {
  if (finished_ || (!g_resized && !g_redraw)) return;
  g_resized = 0;
  g_redraw = 0;
  const ScreenSize now = read_size();
  if (now.rows != size_.rows || now.cols != size_.cols) resize_shadow(now);
  redraw();  // a resize may also have reset the scroll region (xterm does) or reflowed lines
}

std::string TerminalScreen::ResetControls(const TerminalTraits& traits) {
  std::string s;
  s += kSaveCursor;
  s += kRegionReset;  // homes the cursor
  s += kRestoreCursor;
  s += kAutowrapOn;
  s += kColoursReset;
  s += DefaultShapeControl(traits);
  s += kCursorShow;
  return s;
}

void TerminalScreen::write_all(const std::string& bytes) {
  (void)WriteFully(fd_, bytes.data(), bytes.size());  // a terminal that refuses (hung up) loses them
}

// ---------------------------------------------------------------------------------------------
// TerminalSession

namespace {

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
  for (const HandledSignal& h : kSignals) sigaddset(&set, h.sig);
  (void)::sigprocmask(SIG_BLOCK, &set, old);
}

}  // namespace

TerminalSession::TerminalSession(int key_fd, TerminalScreen* screen) : screen_(screen) {
  sigset_t old;
  BlockSignals(&old);
  g_shared = SharedState{};
  HoldTerminal(key_fd);
  if (screen_ != nullptr) HoldTerminal(screen_->fd());
  g_shared.write_fd = screen_ != nullptr ? screen_->fd() : key_fd;

  // The reset string: the screen given back (when it is a terminal), then xterm's Alt mode as
  // it was (when the keys come from a terminal). CR LF follow it for the ends by signal.
  if (screen_ != nullptr) reset_ += TerminalScreen::ResetControls(screen_->traits());
  std::string enter;
  if (key_fd >= 0 && ::isatty(key_fd)) {
    reset_ += kAltModeRestore;
    enter += kAltModeSave;
    enter += kAltModeSet;
  }
  if (screen_ != nullptr) enter += kAutowrapOff;
  // Both are a few dozen bytes (the longest reset: 27 for the screen, 8 for the Alt mode).
  assert(reset_.size() + 2 <= sizeof g_shared.reset && enter.size() <= sizeof g_shared.enter);
  std::memcpy(g_shared.reset, reset_.data(), reset_.size());
  std::memcpy(g_shared.reset + reset_.size(), "\r\n", 2);
  g_shared.reset_len = reset_.size();
  std::memcpy(g_shared.enter, enter.data(), enter.size());
  g_shared.enter_len = enter.size();
  g_held = 1;
  g_raw = 0;
  g_suspended = 0;
  g_redraw = 0;
  g_resized = 0;
  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;

  for (int i = 0; i < kSignalCount; ++i) {
    const HandledSignal& h = kSignals[i];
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
      case SignalRole::Ending: sa.sa_handler = OnEndingSignal; break;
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

TerminalSession::~TerminalSession() {
  restore();
  sigset_t old;
  BlockSignals(&old);
  for (int i = 0; i < kSignalCount; ++i)
    if (g_installed[i]) (void)::sigaction(kSignals[i].sig, &g_previous[i], nullptr);
  g_shared = SharedState{};
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::vector<std::string> TerminalSession::environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

void TerminalSession::break_handling_off() {
  sigset_t old;
  BlockSignals(&old);
  g_held = 1;
  g_raw = 1;
  for (int i = 0; i < g_shared.count; ++i)
    (void)::tcsetattr(g_shared.terminals[i].fd, TCSANOW, &g_shared.terminals[i].raw);
  WriteFully(g_shared.write_fd, g_shared.enter, g_shared.enter_len);
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void TerminalSession::restore() {
  if (!g_held) return;
  if (screen_ != nullptr && !screen_->finished()) screen_->flush();
  sigset_t old;
  BlockSignals(&old);
  if (g_held) {
    WriteFully(g_shared.write_fd, g_shared.reset, g_shared.reset_len);
    for (int i = 0; i < g_shared.count; ++i)
      (void)::tcsetattr(g_shared.terminals[i].fd, TCSADRAIN, &g_shared.terminals[i].saved);
    g_held = 0;
    g_raw = 0;
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

int TerminalSession::wake_fd() const { return g_wake[0]; }

void TerminalSession::service_signals() {
  // Drain the wake-ups first: the flags below say what they were for.
  char drain[64];
  if (g_wake[0] >= 0)
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
  if (screen_ != nullptr) screen_->flush();  // serves the screen's flags, then writes
}

}  // namespace torvek::platform

// ---------------------------------------------------------------------------------------------
// TerminalTraits
//
// Last in this file: <term.h> defines macros (clear, bell, lines, ...) that would clash with
// the names above.

namespace torvek::platform {
namespace {
TerminalTraits MakeTraits(bool bce, bool linux_console) {
  TerminalTraits traits;
  traits.back_color_erase = bce;
  traits.linux_console = linux_console;
  return traits;
}
}  // namespace
}  // namespace torvek::platform

#include <term.h>

namespace torvek::platform {

TerminalTraits TerminalTraits::ForTerm(const char* term) {
  // The members are set by MakeTraits, above the include: term.h has a macro for every
  // capability name, back_color_erase among them.
  bool linux_console = false;
  bool bce = false;  // unknown terminal: paint blanks, which is always right
  if (term != nullptr && *term != '\0') {
    linux_console = std::strncmp(term, "linux", 5) == 0;
    int status = 0;
    // setupterm with an fd of -1 only loads the entry; it writes nothing. 0 is OK.
    if (::setupterm(const_cast<char*>(term), -1, &status) == 0 && status == 1) {
      bce = ::tigetflag(const_cast<char*>("bce")) == 1;
      ::del_curterm(cur_term);
    }
  }
  return MakeTraits(bce, linux_console);
}

}  // namespace torvek::platform
