// The fourteen statements of the series run, and the summation loop on its own.
#include "calc/series.hpp"

#include "arith/extended.hpp"
#include "calc/checked.hpp"
#include "calc/power.hpp"
#include "console/prompted_input.hpp"
#include "run/ending.hpp"

namespace torvek::calc {

namespace {

using namespace arith;

// The term (A^n * B) + C with every operation checked.
Extended CheckedTerm(const SeriesVariables& vars, const PowerBase& base, float n) {
  const Extended power = Power(base, FromSingle(n));
  return CheckedAdd(CheckedMul(power, FromSingle(vars.B), run::Site::MultiplyB), FromSingle(vars.C),
                    run::Site::AddC);
}

// The new Sum for a term: (term + Sum) checked and stored.
float CheckedSum(Extended term, float sum) {
  return CheckedStoreSingle(CheckedAdd(term, FromSingle(sum), run::Site::AddSum), run::Site::StoreSum);
}

}  // namespace

void SumSeries(SeriesVariables& vars, PassMode mode) {
  // The run's settings for the whole loop, whatever the caller has in force.
  RunSettingsScope settings;
  const PowerBase base(FromSingle(vars.A));

  // The loop start. Plain copies, no bit changes.
  vars.Limit = vars.HighIndex;
  vars.n = vars.LowIndex;

  // A pass is Sum := ((A^n * B) + C) + Sum, the step n := n + 1 formed in Extended and
  // rounded to single; the loop test n <= Limit, an exact comparison of two singles, comes before
  // every pass.
  //
  // Fast passes. With a positive A, passes are made without
  // their separate checks: the power's main computation unchecked (PowerOfPositiveUnchecked), the
  // product, the sums and the store unchecked, and one look at the failure flags after a batch
  // of up to kBatch passes. Under the run's settings each checked operation fails exactly when
  // its unchecked twin raises a failure flag (an infinite product or sum raises overflow, and so
  // does a store of kSingleStoreLimit or more; an infinity met later can add invalid), and the
  // power's value equals Power's whenever the overflow flag stays clear. The flags are sticky:
  // with none standing after the batch, every value of it is the checked one. With one, the
  // batch is undone (n and Sum are all its passes changed) and made again pass by pass with the
  // checks, which raise at the operation that fails; a flag that was standing before the loop
  // only costs one batch made the slow way, which clears it. The checks after every operation,
  // and a look at the flags after every pass, would cost a third of a pass.
  constexpr int kBatch = 16;
  const bool fast = mode == PassMode::Fast && SingleIsPositive(vars.A);
  int checked_passes = 0;  // passes still to be made the checked way after an undone batch

  Extended term = FromUint64(0);  // the last pass's (A^n * B) + C
  bool stalled = false;  // the last pass's step left n where it was
  bool sum_stalled = false;  // and its store left Sum where it was
  while (!stalled && SingleLessOrEqual(vars.n, vars.Limit)) {
    if (fast && checked_passes == 0 && !SingleIsZero(vars.n)) {
      const float n0 = vars.n, sum0 = vars.Sum;
      float n = n0, sum = sum0;
      int passes = 0;
      do {
        term = Add(Multiply(PowerOfPositiveUnchecked(base, FromSingle(n)), FromSingle(vars.B)), FromSingle(vars.C));
        const float new_sum = StoreSingle(Add(term, FromSingle(sum)));
        const float next = StepSingle(n);
        stalled = SameSingle(next, n);
        sum_stalled = SameSingle(new_sum, sum);
        sum = new_sum;
        n = next;
      } while (!stalled && ++passes < kBatch && SingleLessOrEqual(n, vars.Limit) && !SingleIsZero(n));
      if (FailureFlags() != 0) {
        stalled = false;
        checked_passes = kBatch;
        continue;
      }
      vars.n = n;
      vars.Sum = sum;
      continue;
    }
    if (checked_passes > 0) --checked_passes;
    term = CheckedTerm(vars, base, vars.n);
    const float new_sum = CheckedSum(term, vars.Sum);
    ClearFailureFlags();
    const float next = StepSingle(vars.n);
    stalled = SameSingle(next, vars.n);
    sum_stalled = SameSingle(new_sum, vars.Sum);
    vars.Sum = new_sum;
    vars.n = next;
  }
  if (!stalled || sum_stalled) return;

  // The stall rule. From 2^24 on, n + 1 can round back to n, and from then on n never changes.
  // While n is stalled the term (A^n * B) + C, formed in Extended, is the same in every pass, so
  // it is kept instead of being computed again, and the loop test, on the same n and Limit,
  // holds every time. Once a pass leaves Sum as it was (bit patterns compared), the next pass
  // would repeat it exactly and the loop could neither end nor change anything any more; the
  // loop ends there and the sum is printed as usual. Without this a stalled index below Limit
  // would loop for ever. Until then Sum moves by the same term in every pass, so it stalls or
  // its store overflows within about 2^25 passes.
  for (;;) {
    const float new_sum = CheckedSum(term, vars.Sum);
    if (SameSingle(new_sum, vars.Sum)) return;
    vars.Sum = new_sum;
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
