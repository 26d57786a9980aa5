// The program proper: the statements of the series run, each made once, in this order. It
// clears the screen; prints "TO CALCULATE THE SUM OF A SERIES." and ends the line; asks for
// LOW INDEX and HIGH INDEX; prints "FORM: A^n*B+C" and ends the line; asks for A, B and C (each
// answer a single, asked again until it is a number); prints a line of one blank; runs the loop
// (Limit := HighIndex and n := LowIndex, then, while n <= Limit, Sum := ((A^n * B) + C) + Sum
// and the step n := n + 1 rounded to single: SumSeries, summation/summation.hpp); prints "SUM=" and the
// number Sum and ends the line; and ends the run. It never returns: it leaves through
// endings::EndRun, or through an error or a break raised below it.
#pragma once

#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "summation/summation.hpp"
#include "summation/variables.hpp"

namespace torvek::series {

using summation::SeriesVariables;
using summation::SumOptions;

// Runs the statements from the clearing of the screen to the end of the run. `vars` is the
// program's state, passed in so tests can read it; `options` say how the summation may use the
// machine (its worker threads).
[[noreturn]] void RunSeries(console::Output& output, console::LineEditor& editor, SeriesVariables& vars,
                            const SumOptions& options = {});

}  // namespace torvek::series
