// The summation loop of a copy of the program's layers built on the software backend
// (bench/CMakeLists.txt), for backend_pass_bench to measure beside the x87 build's own.
#pragma once

namespace soft_pass {

// SumSeries from LowIndex = low to HighIndex = high of ((A^n * B) + C) + Sum, Sum starting at 0,
// in the calling thread; returns Sum.
float SumSeries(float low, float high, float A, float B, float C);

}  // namespace soft_pass
