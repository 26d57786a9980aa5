// The summation loop of a second copy of the program's layers (bench/CMakeLists.txt) that uses the
// processor's own FYL2X and F2XM1: the raw-instruction pass, for pass_bench to measure beside the
// build's own.
#pragma once

namespace raw_pass {

// SumSeries from LowIndex = low to HighIndex = high of ((A^n * B) + C) + Sum, Sum starting at 0,
// in the calling thread; returns Sum.
float SumSeries(float low, float high, float A, float B, float C);

}  // namespace raw_pass
