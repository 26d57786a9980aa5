// The program proper: the fourteen statements of the series run.
//
// Clears the screen, prints the banner, asks for LOW INDEX, HIGH INDEX, A, B and C, sums
// ((A^n * B) + C) + Sum for n = LowIndex, LowIndex + 1, ... while n <= Limit (a copy of HighIndex
// taken once), each step n + 1 rounded to single, prints "SUM=" and the number, and ends the run.
// It never returns: it leaves through run::EndRun, or through an error or a break raised below it.
//
// The index can stall (n + 1 rounds back to n from 2^24 on). While n is stalled the term is the
// same in every pass, so it is kept rather than recomputed; once a pass changes neither n nor Sum
// the loop can neither end nor change any more, so it ends there and the sum is printed as usual.
// With a positive A the passes are made in batches whose checks are one look at the sticky
// failure flags; a batch that raised one is made again pass by pass with every check.
#pragma once

#include "console/line_editor.hpp"
#include "console/output.hpp"

namespace torvek::calc {

// The eight variables of the program; all +0 at the start.
struct SeriesVariables {
  float LowIndex = 0;
  float HighIndex = 0;
  float A = 0;
  float B = 0;
  float C = 0;
  float Limit = 0;
  float n = 0;
  float Sum = 0;
};

// Runs statements 1 to 14. `vars` is the program's state, passed in so tests can read it.
[[noreturn]] void RunSeries(console::Output& output, console::LineEditor& editor, SeriesVariables& vars);

// How the passes are made: Fast makes the passes it can in batches checked by one look at the
// failure flags; Checked makes every pass with its own checks. Both give the same Sum, index
// and error in every case (a test sweeps them against each other).
enum class PassMode { Fast, Checked };

// The summation loop alone, on variables already read: leaves the final Sum in vars.Sum, or
// raises error 5 or 6. Used by RunSeries, the tests and the benchmarks.
void SumSeries(SeriesVariables& vars, PassMode mode = PassMode::Fast);

}  // namespace torvek::calc
