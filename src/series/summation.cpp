// The summation loop in its phases: the loop start, the passes made in this thread (fast batches
// and checked passes), the passes whose terms workers compute ahead, and the stalled index.
#include "series/summation.hpp"

#include <cstdint>

#include "arith/extended.hpp"
#include "series/stalled_sum.hpp"
#include "series/term.hpp"
#include "series/term_pipeline.hpp"

namespace torvek::series::summation {
namespace {

using namespace arith;

// The loop's state between passes.
struct Loop {
  float n = 0;
  SingleUpperBound limit{0};  // the loop test's Limit, its key made once
  float sum = 0;
  Extended term = FromUint64(0);  // the last pass's term, which a stalled index keeps adding
  bool stalled = false;           // the last step left n where it was
  std::int64_t passes = 0;        // passes made

  // The loop test n <= Limit before the next pass, an exact comparison of two singles; a stalled
  // index leaves the loop for the stalled phase.
  bool Ended() const { return stalled || !limit.Admits(n); }
};

// The state after the last complete pass goes into the variables on every way out of
// SumSeries, a raised error included.
class WriteBack {
 public:
  WriteBack(SeriesVariables& vars, const Loop& loop) : vars_(vars), loop_(loop) {}
  ~WriteBack() {
    vars_.n = loop_.n;
    vars_.Sum = loop_.sum;
  }
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

 private:
  SeriesVariables& vars_;
  const Loop& loop_;
};

// The end of a pass that gave `sum`, with the step n := n + 1 formed in Extended and rounded to
// single (`next`, StepSingle(loop.n)). The pass's term is the caller's to keep (loop.term).
void Advance(Loop& loop, float next, float sum) {
  loop.stalled = SameSingle(next, loop.n);
  loop.sum = sum;
  loop.n = next;
  ++loop.passes;
}

// One pass with every check. Raises at the operation that fails; otherwise the flags it may
// have left (an underflow, say) are cleared for the fast batches that follow.
void CheckedPass(Loop& loop, const Coefficients& c) {
  const Extended term = CheckedTerm(c, loop.n);
  const float sum = CheckedSum(term, loop.sum);
  ClearFailureFlags();
  Advance(loop, StepSingle(loop.n), sum);
  loop.term = term;
}

// Up to kBatch passes the fast way, with one look at the failure flags after them (the batch the
// arithmetic layer asks for between two looks). Guarantees: when it returns true, `loop` is what
// the same passes made with every check give, bit for bit (each fast operation equals its
// checked twin unless it raises a flag or says it is not usable, and the flags are sticky); when
// it returns false, `loop` is untouched and the caller makes those passes checked, which raise
// at the operation that failed (or clear a flag that was standing before). A batch that raised a
// flag is made again checked, all of its passes: either one of them raises the run's error or
// the flag stood before the loop, so that happens once a run at most.
// A function of its own, never inlined, holding nothing to destroy: the calls of its passes are
// then outside every clean-up of its callers. Where exceptions are not free, a call that may
// throw (the arithmetic's slow paths allocate) made inside a clean-up costs far more than a plain
// call (the web build: cmake/web.cmake).
constexpr int kBatch = kUncheckedBatch;
[[gnu::noinline]] bool FastBatch(Loop& loop, const Coefficients& c) {
  Loop trial = loop;
  bool usable = true;
  int k = 0;
  Extended term;  // taken out of the batch once, after it (arith/extended.hpp, Memory)
  do {
    // The step first: the next pass's power waits for its index, and a short step written
    // before the long power can be done while the power is under way.
    const float next = StepSingle(trial.n);
    const FastResult pass = FastTerm(c, trial.n);
    usable &= pass.usable;
    term = pass.value;
    Advance(trial, next, FastSum(term, trial.sum));
  } while (++k < kBatch && !trial.Ended());
  if (!usable || FailureFlags() != 0) return false;
  trial.term = term;
  loop = trial;
  return true;
}

// Passes in this thread until the loop ends or `limit_passes` passes are made in all, in fast
// batches when `fast_terms`, else each checked. Guarantees the state of the same passes made one
// by one with every check.
void MakePasses(Loop& loop, const Coefficients& c, bool fast_terms, std::int64_t limit_passes) {
  int checked = 0;  // passes still to be made checked after a batch that raised a flag
  while (!loop.Ended() && loop.passes < limit_passes) {
    if (fast_terms && checked == 0) {
      if (FastBatch(loop, c)) continue;
      checked = kBatch;
    }
    CheckedPass(loop, c);
    if (checked > 0) --checked;
  }
}

// Adds a block's terms into Sum in pass order. Guarantees the state of the same passes made one
// by one with every check: the sums the fast way with one look at the flags, made again checked
// when one was raised (they raise at the failing pass); at the first pass whose term raises, its
// error, with the state of the passes before it.
void AddBlock(Loop& loop, const TermBlock& block) {
  ClearFailureFlags();
  float sum = loop.sum;
  for (int k = 0; k < block.failed_at; ++k) sum = FastSum(block.term[k], sum);
  if (FailureFlags() != 0) {
    ClearFailureFlags();
    const Loop start = loop;
    sum = loop.sum;
    for (int k = 0; k < block.failed_at; ++k) {
      loop.n = block.n[k];  // the state before pass k, should it raise
      loop.sum = sum;
      loop.passes = start.passes + k;
      sum = CheckedSum(block.term[k], sum);
    }
    loop = start;
  }
  if (block.failed_at < block.count) {
    loop.sum = sum;
    loop.n = block.n[block.failed_at];
    loop.passes += block.failed_at;
    throw block.failure;
  }
  loop.term = block.term[block.count - 1];
  loop.sum = sum;
  loop.n = block.n_after;
  loop.stalled = block.stalled_after;
  loop.passes += block.count;
}

// The rest of the loop with its passes made ahead by `workers` threads (their indices and terms):
// this thread adds the blocks' terms in order. Guarantees the state of the same passes made one
// by one with every check, the first failing pass's error included.
void MakePassesInParallel(Loop& loop, const Coefficients& c, int workers) {
  TermPipeline pipeline(c, loop.n, loop.limit, workers);
  while (const TermBlock* block = pipeline.Next()) {
    AddBlock(loop, *block);
    pipeline.Release();
  }
}

// The stalled index. While n stays, the term is the same in every pass and the loop test holds
// every time; once a pass leaves Sum as it was (bits compared), the next one would repeat it and
// the loop could neither end nor change anything any more: the loop ends there. Until then each
// pass adds the kept term with every check: AddStalledTerm makes those passes by its exact
// shortcut, the checked mode one by one. (When the pass that stalled the index left Sum as it
// was already, the first of them finds that and ends.)
void FinishStalled(Loop& loop, PassMode mode) {
  if (!loop.stalled) return;
  if (mode == PassMode::Fast) {
    AddStalledTerm(loop.term, loop.sum, loop.passes);
  } else {
    AddStalledTermPassByPass(loop.term, loop.sum, loop.passes);
  }
}

}  // namespace

void SumSeries(SeriesVariables& vars, const SumOptions& options) {
  // The run's settings for the whole loop, whatever the caller has in force.
  RunSettingsScope settings;
  const Coefficients coefficients(vars);

  // The loop start: plain copies, no bit changes.
  vars.Limit = vars.HighIndex;
  Loop loop;
  loop.n = vars.LowIndex;
  loop.limit = SingleUpperBound(vars.Limit);
  loop.sum = vars.Sum;
  const WriteBack write_back(vars, loop);

  // The terms the fast way (with workers, if any) unless told to check every pass; a zero base's
  // powers are made checked, on this thread.
  const bool fast_terms = options.mode == PassMode::Fast && HasFastPower(coefficients.base);
  const bool parallel = options.workers > 0 && fast_terms;
  MakePasses(loop, coefficients, fast_terms, parallel ? options.sequential_passes : INT64_MAX);
  if (!loop.Ended()) MakePassesInParallel(loop, coefficients, options.workers);
  FinishStalled(loop, options.mode);
}

}  // namespace torvek::series::summation
