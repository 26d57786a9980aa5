// Test support: a terminal emulator in the test process, and the real program run in a
// pseudo-terminal drawn into it.
//
// VirtualTerminal wraps libvterm: bytes in, cells, colours, cursor position, visibility, shape
// and bells out. Visibility and shape are those the program set (the emulator's start values
// do not count: the cursor counts as hidden until the program shows it).
//
// PtyTerminal starts the program under test (BinaryUnderTest) in a new pseudo-terminal (80 x 25,
// TERM=xterm-256color), feeds everything it writes into a VirtualTerminal and answers the
// emulator's replies. Tests type keys as the bytes a terminal sends and wait for conditions on
// the screen or the process: there are no fixed sleeps, only an overall deadline that stops a
// hung wait.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace torvek::testing {

class VirtualTerminal {
 public:
  VirtualTerminal(int rows = 25, int cols = 80);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void feed(std::string_view bytes);
  // What the emulator answers (to queries); to be sent back to the program.
  std::string take_replies();
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Rows and columns count from 1.
  char32_t glyph(int row, int col) const;  // U' ' for an empty cell
  // The row as UTF-8, all columns; row_trimmed without the trailing blanks.
  std::string row_text(int row) const;
  std::string row_trimmed(int row) const;
  // Light grey (colour 7) on black (colour 0), both set explicitly.
  bool grey_on_black(int row, int col) const;
  // The pen text written now would get is the terminal's own: default colours, no attributes.
  bool pen_is_default() const;
  // Every row trimmed, one per line: for failure messages.
  std::string dump() const;

  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return visible_; }
  // libvterm's VTERM_PROP_CURSORSHAPE (1 block, 2 underline, 3 bar); 0 until the program sets one.
  int cursor_shape() const { return shape_; }
  int bells() const { return bells_; }

 private:
  friend struct VirtualTerminalCallbacks;

  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  int rows_;
  int cols_;
  bool visible_ = false;
  int shape_ = 0;
  int bells_ = 0;
  bool reading_started_ = false;
};

// Common key sequences as xterm sends them.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kCtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view kCtrlRight = "\x1b[1;5C";
inline constexpr std::string_view kCtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kCtrlT = "\x14";
}  // namespace keys

struct PtyOptions {
  std::string term = "xterm-256color";
  bool term_unset = false;  // no TERM in the environment at all
  // Typed before the program starts, while the terminal still has its cooked settings (the
  // bytes wait in its input queue, with CR turned into LF, as keys typed while a shell starts
  // the program do).
  std::string typed_before_start;
  int rows = 25;
  int cols = 80;
  std::vector<std::string> environment;  // extra "NAME=value" entries
  // When not empty, the standard output goes to this file instead of the terminal (StreamMode
  // with the terminal as the keyboard and the controlling terminal).
  std::string stdout_path;
  // When not empty, the standard input comes from this file instead of the terminal.
  std::string stdin_path;
  // Standard descriptors (0, 1, 2) closed when the program starts, as `torvek >&-` leaves them.
  std::vector<int> closed;
  // Run the program as a shell runs a job: in a process group of its own, the terminal's
  // foreground group, below a waiting parent in the same session. Only then does a SIGTSTP
  // really stop it (the kernel ignores it for a session leader, whose group is orphaned).
  bool job_control = false;
  // When not empty, this command (its path first) runs in the pseudo-terminal instead of the
  // program: a shell, which the test then drives by typing as a person does (the shell starts the
  // program; program_pid() is not the program's then).
  std::vector<std::string> command;
};

class PtyTerminal {
 public:
  explicit PtyTerminal(PtyOptions options = {});
  ~PtyTerminal();  // ends the program if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  VirtualTerminal& screen() { return vt_; }
  const VirtualTerminal& screen() const { return vt_; }
  // The process to send signals to: the program itself (with job_control, the terminal's
  // foreground process group, which the program leads).
  pid_t program_pid() const;
  // True when the program is stopped (its state in /proc is T).
  bool program_stopped() const;
  // The terminal's foreground process group now.
  pid_t foreground_group() const;
  // True when the program has a handler of its own for `sig` (SigCgt in /proc). Under qemu-user
  // the emulator's own handlers count too, so this says nothing of the program's there.
  bool program_catches(int sig) const;
  // Everything the program wrote, as bytes (an emulator's own reports taken out).
  const std::string& output() const { return output_; }

  // Changes the window size, as a person resizing the terminal window does (the program gets
  // SIGWINCH).
  void resize(int rows, int cols);
  // Sends bytes as typed keys.
  void type(std::string_view bytes);
  // Reads the program's output until `condition` holds (checked after every read), the
  // program's side of the terminal closes, or the deadline passes. Returns the condition.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Waits until the program waits for a key with the cursor shown at row, col.
  bool wait_cursor_at(int row, int col);
  // True while the program sleeps waiting for input (poll, select, epoll or a read, by the
  // kernel function /proc/PID/wchan names) and the terminal holds no byte it has not read. With
  // a condition on the screen this tells that keys typed now are read as keys after the screen
  // shows what it shows (the end prompt drops keys typed during its pause, so a key must come
  // after it). Nothing here depends on the processor's system call numbers.
  bool blocked_on_input() const;
  bool wait_blocked_on_input();
  // Reads all output until the program has exited; its exit status, or 128 + the signal that
  // ended it, or -1 at the deadline.
  int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  bool exited() const { return exited_; }

  // TERM as the program got it (empty when unset).
  const char* term() const { return term_.c_str(); }
  // The terminal's settings before the program started, and now.
  const termios& settings_before() const { return before_; }
  termios settings_now() const;
  // Sets the terminal's settings, as a shell does for itself while a job is stopped.
  void set_settings(const termios& t);

 private:
  bool pump(int timeout_ms);  // one poll and read; false once the program's side is closed
  void reap(bool block);

  VirtualTerminal vt_;
  bool job_control_;
  std::string term_;
  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_;
  bool in_emulator_report_ = false;  // see DropEmulatorReports
  bool closed_ = false;
  bool exited_ = false;
  int status_ = -1;
};

// What is wrong with the terminal a finished program left: its settings differ from those before
// the run, or the last word on a mode the run set is not the reset (scroll region, autowrap,
// colours, cursor shown in its default shape, xterm's Alt mode: the controls of the program's
// TERM), or the cursor is hidden, or the text written next would not get the terminal's own
// colours, or the last cursor shape sent (DECSCUSR) is not the terminal's own default (0).
// Empty when the terminal was given back.
std::string GivenBackProblems(const PtyTerminal& terminal);
// The same, but for the settings: after a shell's prompt, which has settings of its own.
std::string ModesNotGivenBack(const PtyTerminal& terminal);

// The same settings, field by field (flags, control characters, speeds).
bool SameSettings(const termios& a, const termios& b);
// The raw mode of a run: echo, line editing, signals from keys and flow control off.
bool IsRawMode(const termios& t);

}  // namespace torvek::testing
