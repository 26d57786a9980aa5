// The process of a run on Windows: its environment, the console's modes for the run, and every
// way back from them.
//
// WindowsProcess owns the console's input and output modes, the console control handler and the
// crash handlers. Construction saves the modes of the console handles given (none when no console
// is involved) and installs the control handler; break_handling_off() sets the run's modes:
//   - the console input, where the keys come from it: no processed input (Ctrl+C arrives as a key
//     record), no line input, no echo; window size events on, mouse events off; the quick edit
//     and insert flags left as the user set them;
//   - the console output, where the screen is drawn on it: processed output on, so that the bell
//     sounds.
// restore() sets the saved modes back and removes the handlers; it is idempotent and also run by
// the destructor. The console's code pages are never changed (everything goes through UTF-16),
// nor its text attribute (the cells carry their own).
//
// The control handler runs on a thread of its own, as Windows runs it:
// - Ctrl+C and Ctrl+Break as control events (Ctrl+Break always comes so; Ctrl+C where another
//   process generates it) while the run's modes hold: where the keys come from the console, the
//   break event is signalled and the keyboard reads it as the break key; otherwise they are
//   ignored. So the system's own reaction (ending the program) is off for the whole run.
// - Any other event (the console window closed, logoff, shutdown), and Ctrl+C or Ctrl+Break
//   before the run's modes or where no console is involved: the console is given back (modes,
//   cursor shown in its shape of the start, the function-key line taken away, the cursor on a
//   line of its own), the standard streams are settled (HandleStreams::settle), and the event
//   goes on to the system's handler, which ends the process.
// - A crash (an unhandled exception, or abort()) gives the console back as well, then goes on as
//   it would have.
// Only one WindowsProcess exists at a time.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/windows/handle_streams.hpp"

namespace torvek::platform {

class WindowsProcess final : public Process {
 public:
  // `input`: the console input handle when the keys come from the console, else null. `output`:
  // the console screen buffer when the screen is a console, else null.
  WindowsProcess(HANDLE input, HANDLE output, HandleStreams& streams);
  ~WindowsProcess() override;
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  std::optional<std::string> variable(std::string_view name) override;
  void break_handling_off() override;
  void restore() override;

  // Signalled (auto-reset) for each break that came as a control event; null without keys from
  // the console.
  HANDLE break_event() const { return break_event_; }

 private:
  HANDLE break_event_ = nullptr;
  bool restored_ = false;
};

// The environment block, "NAME=value" entries in their order, as set: in the console's code page
// (InCodePage, ConsoleCodePage), control characters as their own bytes, so that NO87's value is
// written as a program writes text there.
// `text` in code page `code_page` as a program writes text there: control characters (below 32,
// and 127) as their own bytes, everything else converted by the system (WideCharToMultiByte),
// without "best fit" look-alikes: a character the code page lacks becomes '?' (in UTF-8 nothing
// is lacking; a lone surrogate becomes U+FFFD).
std::string InCodePage(std::wstring_view text, UINT code_page);
// The console's output code page, or the OEM code page a console would get when there is none.
UINT ConsoleCodePage();
std::vector<std::string> WindowsEnvironment();

}  // namespace torvek::platform
