// The statements of the series run.
#include "series/series.hpp"

#include "console/prompted_input.hpp"
#include "endings/ending.hpp"

namespace torvek::series {

void RunSeries(console::Output& output, console::LineEditor& editor, SeriesVariables& vars, const SumOptions& options) {
  output.ClearScreen();
  output.PrintString("TO CALCULATE THE SUM OF A SERIES.", true);
  console::PromptedInput(output, editor, "LOW INDEX=", vars.LowIndex, endings::Site::InputLowIndex);
  console::PromptedInput(output, editor, "HIGH INDEX=", vars.HighIndex, endings::Site::InputHighIndex);
  output.PrintString("FORM: A^n*B+C", true);
  console::PromptedInput(output, editor, "A=", vars.A, endings::Site::InputA);
  console::PromptedInput(output, editor, "B=", vars.B, endings::Site::InputB);
  console::PromptedInput(output, editor, "C=", vars.C, endings::Site::InputC);
  output.PrintString(" ", true);  // the line of one blank before the result
  // Everything asked and answered is out (on the screen, in the pipe) before a summation that
  // can take seconds: a reader sees the whole dialogue while the sum is being made. A brief one
  // is part of the answer to the last byte: its dialogue goes out with the sum (through a pipe
  // in one write), microseconds later; an ending signal meanwhile waits for that, as during any
  // answer.
  if (!summation::IsBrief(vars)) output.Flush();
  summation::SumSeries(vars, options);
  output.PrintString("SUM=", false);
  output.PrintSingle(vars.Sum, true);
  endings::EndRun();
}

}  // namespace torvek::series
