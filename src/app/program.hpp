// The whole run of the program over a given platform, from the start to the exit status.
//
// RunProgram is what the entry point does, made callable so that tests and fuzzers can drive a
// complete run in-process over the in-memory platform. It fixes OutputMode from whether the
// standard output is the console, builds the screen model, the output and the line editor,
// starts the run, runs the series and carries out whichever end stopped it (FinishRun). How the
// run gets to its end is the caller's choice (ProcessExit): by default every end is thrown and
// caught here, and RunProgram returns the exit status; given an exit (the entry point's), the
// ends the run meets in its own order (the result printed, the break, the end of the input) are
// carried out where they are met and the exit then ends the process, with nothing unwound, and
// only an error of the summation's passes comes back here to be carried out. The one other catch
// is a summation worker's, which only hands the ending on to the thread that runs the series.
#pragma once

#include <functional>

#include "platform/interfaces.hpp"

namespace torvek::app {

// Ends the process with `status`, once the run's end is carried out; never returns.
using ProcessExit = std::function<void(int status)>;

// Runs the program once; returns the exit status (see FinishRun), unless `exit` ended the
// process. `workers` threads may compute the terms of a long summation ahead (0: the run uses
// this thread alone).
int RunProgram(platform::Screen& screen, platform::Keyboard& keyboard, platform::Streams& streams,
               platform::Process& process, int workers = 0, const ProcessExit& exit = {});

}  // namespace torvek::app
