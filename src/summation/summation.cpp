// The summation loop in its phases: the loop start, the passes made in this thread (fast batches
// and checked passes), the passes made ahead in blocks with workers, and the stalled index.
#include "summation/summation.hpp"

#include <algorithm>
#include <cstdint>

#include "arith/extended.hpp"
#include "summation/block_pipeline.hpp"
#include "summation/grid_sum.hpp"
#include "summation/index_jump.hpp"
#include "summation/stalled_sum.hpp"
#include "summation/term.hpp"

namespace torvek::summation {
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

// Up to `batch` passes (at most kBatch, the batch the arithmetic layer asks for between two looks
// at the failure flags) the fast way, with one look at the flags after them. Guarantees: when it
// returns true, `loop` is what the same passes made with every check give, bit for bit (each
// fast operation equals its checked twin unless it raises a flag or says it is not usable, and
// the flags are sticky); when it returns false, `loop` is untouched and the caller makes those
// passes checked, which raise at the operation that failed (or clear a flag that was standing
// before). A batch that raised a flag is made again checked, all of its passes: either one of
// them raises the run's error or the flag stood before the loop, so that happens once a run at
// most.
// A function of its own, never inlined, holding nothing to destroy: the calls of its passes are
// then outside every clean-up of its callers. Where exceptions are not free, a call that may
// throw (the arithmetic's slow paths allocate) made inside a clean-up costs far more than a plain
// call (the web build: cmake/web.cmake).
constexpr int kBatch = kUncheckedBatch;
[[gnu::noinline]] bool FastBatch(Loop& loop, const Coefficients& c, int batch) {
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
  } while (++k < batch && !trial.Ended());
  if (!usable || FailureFlags() != 0) return false;
  trial.term = term;
  loop = trial;
  return true;
}

// Passes in this thread until the loop ends or `limit_passes` passes are made in all (never
// more: the passes after them may be a block's), in fast batches when `fast_terms`, else each
// checked. Guarantees the state of the same passes made one by one with every check.
void MakePasses(Loop& loop, const Coefficients& c, bool fast_terms, std::int64_t limit_passes) {
  int checked = 0;  // passes still to be made checked after a batch that raised a flag
  while (!loop.Ended() && loop.passes < limit_passes) {
    if (fast_terms && checked == 0) {
      if (FastBatch(loop, c, static_cast<int>(std::min<std::int64_t>(kBatch, limit_passes - loop.passes)))) continue;
      checked = kBatch;
    }
    CheckedPass(loop, c);
    if (checked > 0) --checked;
  }
}

// Adds a block into Sum in pass order: its sums applied to the true Sum (AddStretch), and where
// one of its additions raised a flag, the passes from there made checked, which raise at the pass
// that fails; then the error of the block's first pass whose term raises, if it has one.
// Guarantees the state of the same passes made one by one with every check. `first` is the
// loop's pass count when the blocks began.
void AddBlock(Loop& loop, const PassBlock& block, const PassIndices& indices, std::int64_t first, Counts& counts) {
  // The state before pass k of the block, should that pass raise.
  auto before = [&](int k, float sum) {
    loop.sum = sum;
    loop.n = indices.At(block.first_pass + k);
    loop.passes = first + block.first_pass + k;
  };
  float sum = loop.sum;
  StretchPath path;
  int k = AddStretch(block.sums, block.term, sum, &path);
  ++counts.blocks;
  ++(path == StretchPath::Predicted ? counts.predicted
     : path == StretchPath::Pieces  ? counts.by_pieces
                                    : counts.walked);
  counts.checked += k < block.failed_at;
  for (; k < block.failed_at; ++k) {
    before(k, sum);
    sum = CheckedSum(block.term[k], sum);
  }
  loop.sum = sum;
  if (block.failed_at < block.count) {
    before(block.failed_at, sum);
    throw block.failure;
  }
  if (block.last) {
    loop.term = block.term[block.count - 1];
    loop.n = indices.At(indices.passes());
    loop.stalled = indices.stalls();
    loop.passes = first + indices.passes();
  }
}

// Whether a block's sums found a grid: a piece of grid or exact passes among those recorded.
bool HasGrid(const StretchSums& sums) {
  for (int i = 0; i < sums.pieces; ++i) {
    if (sums.piece[i].kind != GridPiece::kOneByOne) return true;
  }
  return false;
}

// Blocks in a row whose sums found no grid before the makers are told: a run whose Sum changes
// binade from pass to pass (A near -1), where the additions are all made one by one, by this
// thread or (from a start predicted right) by a block's maker, and a block this thread makes
// straight into Sum costs less than a block made and then added.
constexpr int kGridlessBlocks = 4;

// The rest of the loop, `indices`' passes, made ahead in blocks by the workers and by this
// thread: this thread adds the blocks in order, and makes the passes of a block no worker has
// claimed (or whose maker is late) itself, as the loop does in one thread. Guarantees the state
// of the same passes made one by one with every check, the first failing pass's error included.
void MakePassesInParallel(Loop& loop, const Coefficients& c, const PassIndices& indices, const SumOptions& options) {
  const std::int64_t first = loop.passes;
  Counts ignored;
  Counts& counts = options.counts != nullptr ? *options.counts : ignored;
  // A worker for every `parallel_passes` passes at most: a thread takes a while to start, so a
  // run of middling length is made faster by a few threads than by many.
  BlockPipeline::Settings settings;
  settings.workers = options.parallel_passes > 0
                         ? static_cast<int>(
                               std::min<std::int64_t>(options.workers, indices.passes() / options.parallel_passes))
                         : options.workers;
  settings.block_passes = options.block_passes;
  settings.chain = options.chain_predictions;
  settings.late_after_us = options.late_after_us;
  settings.mispredict_every = options.mispredict_every;
  settings.owner_takes_free = options.adder_makes_free_blocks;
  BlockPipeline pipeline(c, indices, loop.sum, settings);
  const std::int64_t block_passes = std::clamp(options.block_passes, 1, PassBlock::kPasses);
  int gridless = 0;
  bool grid = true;
  for (std::int64_t b = 0; b < pipeline.blocks(); ++b) {
    const PassBlock* block = pipeline.Take(b);
    if (block == nullptr) {
      // This thread's own: its passes straight into Sum, from its first index (the blocks added
      // before it leave n behind).
      ++counts.made_by_adder;
      counts.rescued += pipeline.rescued(b);
      loop.n = indices.At(b * block_passes);
      loop.passes = first + b * block_passes;
      MakePasses(loop, c, true, first + std::min(indices.passes(), (b + 1) * block_passes));
      pipeline.Release(b, loop.sum);
      continue;
    }
    counts.made_by_adder += block->made_by_adder;
    counts.unsummed += !block->sums_made;
    AddBlock(loop, *block, indices, first, counts);
    if (block->sums_made) {
      gridless = HasGrid(block->sums) ? 0 : gridless + 1;
      if (grid == (gridless >= kGridlessBlocks)) pipeline.SumsHaveGrid(grid = !grid);
    }
    pipeline.Release(b, loop.sum);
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

bool IsBrief(const SeriesVariables& vars) {
  // Compared as the loop's test compares (no flag, a NaN admitted by no bound).
  if (!SingleLessOrEqual(vars.LowIndex, vars.HighIndex)) return true;  // the first test fails
  return SingleLessOrEqual(-kBriefIndex, vars.LowIndex) && SingleLessOrEqual(vars.HighIndex, kBriefIndex);
}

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
  // A long run's passes after the first few go to the workers: how many there are is known
  // ahead, so a short run starts no thread.
  const bool parallel = options.workers > 0 && fast_terms;
  MakePasses(loop, coefficients, fast_terms, parallel ? options.sequential_passes : INT64_MAX);
  if (!loop.Ended()) {
    const PassIndices indices(loop.n, loop.limit);
    if (indices.passes() >= options.parallel_passes) {
      MakePassesInParallel(loop, coefficients, indices, options);
    } else {
      MakePasses(loop, coefficients, fast_terms, INT64_MAX);
    }
  }
  FinishStalled(loop, options.mode);
}

}  // namespace torvek::summation
