// The fourteen statements of the series run, and the summation loop on its own.
#include "calc/series.hpp"

#include <bit>
#include <cstdint>

#include "calc/extended.hpp"
#include "calc/power.hpp"
#include "console/prompted_input.hpp"
#include "run/ending.hpp"

namespace torvek::calc {

void SumSeries(SeriesVariables& vars) {
  // Statement 10: the loop start. Plain copies, no bit changes.
  vars.Limit = vars.HighIndex;
  vars.n = vars.LowIndex;

  // The stall rule. From 2^24 on, n + 1 can round back to n, and from then on n never changes.
  // While n is stalled the term (A^n * B) + C, formed in Extended, is the same in every pass, so
  // it is kept instead of being computed again: the pass then costs one addition and one store.
  // Once a pass changes neither n nor Sum (bit patterns compared, so -0 and +0 differ), the
  // next pass would repeat it exactly and the loop could neither end nor change anything any
  // more; the loop ends there and the sum is printed as usual. Without this a stalled index
  // below Limit would loop for ever. A stalled n with a changing Sum goes on until Sum stalls
  // too or its store overflows, at most about 2^25 passes of the short kind.
  bool term_kept = false;
  Extended kept_term = 0.0L;

  // The loop test before every pass: an exact comparison of two singles.
  while (vars.n <= vars.Limit) {
    // Statement 11: Sum := ((A^n * B) + C) + Sum, each operation checked.
    Extended term;
    if (term_kept) {
      term = kept_term;
    } else {
      const Extended power = Power(Widen(vars.A), Widen(vars.n));
      term = CheckedAdd(CheckedMul(power, Widen(vars.B), run::Site::MultiplyB), Widen(vars.C),
                        run::Site::AddC);
    }
    const float sum =
        CheckedStoreSingle(CheckedAdd(term, Widen(vars.Sum), run::Site::AddSum), run::Site::StoreSum);

    // Statement 12: n := n + 1, formed in Extended and rounded to single.
    const float next = StepSingle(vars.n);

    const bool n_stalled = std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(vars.n);
    const bool sum_stalled = std::bit_cast<std::uint32_t>(sum) == std::bit_cast<std::uint32_t>(vars.Sum);
    vars.Sum = sum;
    vars.n = next;
    if (n_stalled) {
      if (sum_stalled) break;
      kept_term = term;
      term_kept = true;
    }
  }
}

void RunSeries(console::Output& output, console::LineEditor& editor, SeriesVariables& vars) {
  output.ClearScreen();                                                              // 1
  output.PrintString("TO CALCULATE THE SUM OF A SERIES.", true);                     // 2
  console::PromptedInput(output, editor, "LOW INDEX=", vars.LowIndex, run::Site::InputLowIndex);    // 3
  console::PromptedInput(output, editor, "HIGH INDEX=", vars.HighIndex, run::Site::InputHighIndex); // 4
  output.PrintString("FORM: A^n*B+C", true);                                         // 5
  console::PromptedInput(output, editor, "A=", vars.A, run::Site::InputA);           // 6
  console::PromptedInput(output, editor, "B=", vars.B, run::Site::InputB);           // 7
  console::PromptedInput(output, editor, "C=", vars.C, run::Site::InputC);           // 8
  output.PrintString(" ", true);                                                     // 9
  SumSeries(vars);                                                                   // 10 to 12
  output.PrintString("SUM=", false);                                                 // 13
  output.PrintSingle(vars.Sum, true);
  run::EndRun();                                                                     // 14
}

}  // namespace torvek::calc
