// The entry into the software-backend copy of the layers: compiled with them, so `torvek` names
// that copy here.
#include "soft_pass.hpp"

#include "series/summation.hpp"

namespace soft_pass {

float SumSeries(float low, float high, float A, float B, float C) {
  torvek::series::SeriesVariables vars;
  vars.LowIndex = low;
  vars.HighIndex = high;
  vars.A = A;
  vars.B = B;
  vars.C = C;
  torvek::series::summation::SumSeries(vars);
  return vars.Sum;
}

}  // namespace soft_pass
