// The eight variables of the program, all singles, all +0 at the start of the run.
//
// They are the summation's because the loop is defined on them: it reads LowIndex, HighIndex, A,
// B and C, and leaves Limit, n and Sum (summation.hpp). The statements of the run (series/) ask
// for the first five and print Sum; they see this struct as series::SeriesVariables.
#pragma once

namespace torvek::summation {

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

}  // namespace torvek::summation
