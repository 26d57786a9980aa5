// The program proper: the fourteen statements of the series run.
//
// Clears the screen, prints the banner, asks for LOW INDEX, HIGH INDEX, A, B and C, sums
// ((A^n * B) + C) + Sum for n = LowIndex, LowIndex + 1, ... while n <= Limit (a copy of HighIndex
// taken once), each step n + 1 rounded to single, prints "SUM=" and the number, and ends the run.
// It never returns: it leaves through endings::EndRun, or through an error or a break raised below it.
//
// The summation itself is SumSeries (summation.hpp).
#pragma once

#include "series/series_variables.hpp"
#include "series/summation.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"

namespace torvek::series {

using summation::SumOptions;

// Runs the statements from the clearing of the screen to the end of the run. `vars` is the
// program's state, passed in so tests can read it; `options` say how the summation may use the
// machine (its worker threads).
[[noreturn]] void RunSeries(console::Output& output, console::LineEditor& editor, SeriesVariables& vars,
                            const SumOptions& options = {});

}  // namespace torvek::series
