// The terminal modes of a run, and every way back from them: a Process for a run whose keys or
// screen are a terminal.
//
// TerminalSession owns the terminal's settings and the state its signal handlers share (the
// handlers' table itself is signals.hpp's). Construction saves the settings of the terminal(s)
// once and installs the signal handlers; break_handling_off() sets raw mode (no echo, no line
// editing, no signals from keys, no flow control, CR not turned into LF, no output processing;
// VMIN 1 VTIME 0), so Ctrl+C arrives as the byte 3, and sends the start of xterm's Alt-as-ESC
// mode. restore() writes the reset string and sets the saved
// settings back; it is idempotent and also run by the destructor.
//
// Signals:
// - SIGINT and SIGQUIT that the keys' terminal itself makes of Ctrl+C and Ctrl+\ typed before
//   raw mode took effect (while the program starts) are those keys, typed: handed to the
//   keyboard (on_signal_keys()), so Ctrl+C typed at once is the break, as later; the run goes
//   on. The same signals sent by another process end it like any other.
// - Every ending signal (signals.hpp: each whose default action ends the process, but the
//   faults) does what signals.hpp says an ending signal does, the session's steps included: it
//   gives the terminal back (write() and tcsetattr(), both async-signal-safe; then CR LF, so the
//   shell's prompt starts a line of its own), settles the standard streams, then takes the
//   action it had before: the process ends by that signal. One ignored when the run started
//   (nohup, or SIGPIPE ignored by the streams) stays ignored.
// - A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP) gives the terminal back too, then
//   faults again under its previous action.
// - SIGTSTP, SIGTTIN, SIGTTOU: when the stop can happen, the terminal is given back and the
//   process stops. SIGCONT in the foreground, after any stop (SIGSTOP included, which cannot be
//   caught, while the shell had the terminal all the same), sets raw mode and the modes again
//   and has the screen drawn again (in the background the shell keeps the terminal until the
//   process is brought to the foreground). A stop the kernel would discard (the process group is
//   orphaned, as a session leader's is) changes nothing: the terminal stays in the run's mode and
//   the run goes on; should a stop that looked possible not happen after all, the terminal is
//   taken again at once. Where the system cannot tell a parent's parent (the POSIX build), a
//   parent in the process's own group makes the stop count as possible.
// - SIGWINCH sets a flag.
// The handlers only set flags; service_signals() does the rest at a safe point: it gives the
// screen its new size (resize()) or has it drawn again (redraw()), and hands the keyboard what
// was typed before raw mode (hand_over_typed(), the one place that does). The handlers are
// installed and restored through signals.hpp. Only one session exists at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/terminal_screen.hpp"

namespace torvek::platform {

class TerminalSession final : public Process {
 public:
  // `key_fd`: the terminal the keys come from, -1 when they do not come from one. `screen_fd`:
  // the terminal the screen is drawn on, -1 when none. Each that is a terminal gets raw mode;
  // one device reached through both is set once. The handlers are in place from here on, before
  // the screen is built (its terminfo entry read): a key typed the moment the program starts is
  // caught as early as can be.
  TerminalSession(int key_fd, int screen_fd);
  // The same, with `screen` (nullptr: none) attached at once.
  TerminalSession(int key_fd, int screen_fd, TerminalRenderer* screen, int size_fd = -1);
  // The screen drawn on `screen_fd`: its controls give the terminal back, and it serves the
  // signals before each of its operations from then on; its size after a resize is the window
  // size of `size_fd` (-1: `screen_fd`). Once, before break_handling_off().
  void attach_screen(TerminalRenderer* screen, int size_fd = -1);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  std::optional<std::string> variable(std::string_view name) override;
  void break_handling_off() override;
  void restore() override;

  // Called each time raw mode takes effect on the keys' terminal (at the start and after a
  // continue) with the number of bytes that were typed before it and went through CR-to-LF
  // translation (0 when the settings in force did not translate).
  void on_raw_mode(std::function<void(std::size_t)> hook) { on_raw_mode_ = std::move(hook); }
  // Called with the keys that made signals on the keys' terminal before raw mode took effect
  // (its Ctrl+C and Ctrl+\, VINTR and VQUIT, typed while the program started, or in the moment
  // after a continue): the bytes of those keys, in the order typed, to come before anything read
  // from the terminal after them. Called at the switch to raw mode, or from service_signals()
  // for one that came later.
  void on_signal_keys(std::function<void(std::string_view)> hook) { on_signal_keys_ = std::move(hook); }

  // The safe-point work after a signal: the screen resized or drawn again. True when the screen
  // changed since the last call, also when the change was served before a screen operation in
  // between. Empties the wake descriptor.
  bool service_signals();
  // Readable when a continue or a resize is waiting for service_signals(): a key wait polls it
  // beside the terminal, so a signal that came just before the wait began is not missed.
  int wake_fd() const;

 private:
  void rebuild_reset();  // the reset string for the present size, into the handlers' buffer
  // The keys the terminal made signals of and the count of bytes typed through CR-to-LF, both
  // recorded by the handlers since the last call, handed to the hooks: the one place either
  // is handed over.
  void hand_over_typed();
  void serve(bool drain);  // the work of service_signals(); `drain`: empty the wake descriptor

  int screen_fd_;
  int size_fd_ = -1;
  TerminalRenderer* screen_ = nullptr;
  bool keys_at_terminal_;
  std::string reset_;
  std::string keys_reset_;  // the part of reset_ for the keys' terminal (xterm's Alt mode)
  std::function<void(std::size_t)> on_raw_mode_;
  std::function<void(std::string_view)> on_signal_keys_;
  bool unreported_change_ = false;  // the screen changed; service_signals() has not said so yet
  int handlers_mark_ = 0;           // where the session's handlers begin (RestoreHandlers)
};

}  // namespace torvek::platform
