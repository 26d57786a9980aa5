// The edges of a run: what comes before the first statement and how every run ends.
//
// StartRun echoes NO87, switches the system's own Ctrl+C handling off and sets the arithmetic
// settings. FinishRun carries out the end of a run for the RunEnding that stopped it: the error
// report (CR LF, the message, " in line 0 of module TORVEK   at address SSSS:OOOO", CR LF) or
// "*Break*", then, for those two and only when both standard streams are the console, the end
// prompt (CR LF "Hit any key to return to system", a short pause, typed-ahead keys dropped, one
// key waited for, CR LF). Then the cursor goes to the print position, the console is given back,
// and the exit status is returned: 0, unless a write to the standard output failed (then a line
// on standard error names the error, except for a reader that closed the pipe, and the status is 1).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "console/output.hpp"
#include "endings/ending.hpp"
#include "platform/interfaces.hpp"

namespace torvek::app {

// The report line of an error, without the line ends around it.
std::string ErrorReportLine(endings::ErrorNumber number, endings::Site site);

// The start of the run, before the first statement.
void StartRun(platform::Process& process, console::Output& output);

// The pause between showing the end prompt and dropping the keys typed so far. It is there so
// that a key still held or typed in the instant the run ended does not answer the prompt at once.
// A quarter of a second is long enough for that and short enough not to be noticed.
inline constexpr std::chrono::milliseconds kEndPromptPause{250};

// How the end prompt's pause is spent: by default the calling thread sleeps; a test passes its
// own clock, which sees the length asked for and lets keys be typed while it "sleeps".
using PauseFunction = std::function<void(std::chrono::milliseconds)>;
void SleepFor(std::chrono::milliseconds length);

// The end of the run. Never raises; returns the exit status. `pause` spends the end prompt's
// pause (kEndPromptPause), and only when the prompt is shown.
int FinishRun(const endings::RunEnding& ending, console::Output& output, platform::Keyboard& keyboard,
              platform::Process& process, const PauseFunction& pause = SleepFor);

}  // namespace torvek::app
