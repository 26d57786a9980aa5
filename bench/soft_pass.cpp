// The entry into the software-backend copy of the layers: compiled with them, so `torvek` names
// that copy here.
#include "soft_pass.hpp"

#include "summation/summation.hpp"

namespace soft_pass {

float SumSeries(float low, float high, float A, float B, float C) {
  torvek::summation::SeriesVariables vars;
  vars.LowIndex = low;
  vars.HighIndex = high;
  vars.A = A;
  vars.B = B;
  vars.C = C;
  torvek::summation::SumSeries(vars);
  return vars.Sum;
}

}  // namespace soft_pass
