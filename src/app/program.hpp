// The whole run of the program over a given platform, from the start to the exit status.
//
// RunProgram is what the entry point does, made callable so that tests and fuzzers can drive a
// complete run in-process over the in-memory platform. It fixes OutputMode from whether the
// standard output is the console, builds the screen model, the output and the line editor,
// starts the run, runs the series and carries out whichever end stopped it. The run ending is
// caught here; the one other catch is a summation worker's, which only hands it on to the thread
// that runs the series.
#pragma once

#include "platform/interfaces.hpp"

namespace torvek::app {

// Runs the program once; returns the exit status (see FinishRun). `workers` threads may compute
// the terms of a long summation ahead (0: the run uses this thread alone).
int RunProgram(platform::Screen& screen, platform::Keyboard& keyboard, platform::Streams& streams,
               platform::Process& process, int workers = 0);

}  // namespace torvek::app
