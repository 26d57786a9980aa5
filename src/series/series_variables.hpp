// The eight variables of the program, all singles, all +0 at the start of the run.
#pragma once

namespace torvek::series {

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

}  // namespace torvek::series
