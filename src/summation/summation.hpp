// The summation loop: Sum := ((A^n * B) + C) + Sum for n = LowIndex, then each n + 1 rounded to
// single, as long as n <= Limit (HighIndex, copied once).
//
// SumSeries leaves the final Sum and n in the variables, or raises error 5 or 6 at the operation
// of the first pass that fails; the variables then hold the state after the last complete pass.
// However the passes are made, the result is that of the passes made one after the other with
// every check, bit for bit: the same Sum, the same n, the same error at the same operation.
//
// How the passes are made:
//  - Fast passes go in batches whose checks are one look at the sticky failure flags; a batch
//    that raised one is undone and made again pass by pass with every check, which raises at
//    the operation that fails.
//  - With workers, a long run is made in blocks of passes (block_pipeline.hpp), each block's
//    terms and its additions into Sum made ahead by whichever thread is free, this one among
//    them while it would otherwise wait, and added in pass order by this thread; a block no
//    worker has claimed when this thread comes to it (or whose maker is late, or that the
//    makers leave it where the Sums have no grid) this thread makes itself as the loop does,
//    straight into Sum. The passes'
//    indices are known ahead (index_jump.hpp), so a block is found by its number alone and how
//    many passes the run has is known before any thread starts: a run of fewer than
//    `parallel_passes` (after the first `sequential_passes`) starts none. A block's additions are
//    summed as whole numbers in the grid of the Sum's binade from a predicted start
//    (grid_sum.hpp), so that this thread only checks each block against the true Sum and applies
//    it; where the check fails (a binade crossed, a sign changed, a wrong prediction), the
//    additions are made from the true Sum, in the grid where it holds and one by one where not.
//    A block whose terms raised a failure flag is made again the checked way by its maker, which
//    keeps the first failing pass's error; this thread raises it when its turn comes, after the
//    additions before it, so no pass after it has any effect. The blocks live in a bounded ring,
//    and on every way out of SumSeries the workers are stopped and waited for until none touches
//    the pipeline any more (each thread then ends on its own).
//  - The index can stall (n + 1 rounds back to n from 2^24 on). While n is stalled the term is
//    the same in every pass, so it is kept rather than recomputed; once a pass changes neither n
//    nor Sum the loop could neither end nor change anything any more, so it ends there. Until
//    then Sum moves by the same term in every pass, so it stalls or its store overflows within
//    about 2^25 passes.
//
// The layer summation/ (namespace torvek::summation) is the summation whole: this loop, the
// program's variables it runs on (variables.hpp), the arithmetic of its passes (power.hpp,
// checked.hpp, term.hpp), its workers (block_pipeline.hpp, with index_jump.hpp, grid_sum.hpp and
// binade_grid.hpp) and its stalled index (stalled_sum.hpp). Nothing in it waits for a key or for
// any other input, and the web build relies on that: it leaves the whole namespace out of
// Asyncify's instrumentation (cmake/web.cmake), which would otherwise slow every pass in the
// page. The build keeps it so: the layer links the arithmetic, the run's endings and the
// platform (for its threads) alone, and cannot see the console's or the statements' headers
// (tests/layers). Code that waits belongs above it (the statements of the run, series/).
#pragma once

#include <cstdint>

#include "summation/variables.hpp"

namespace torvek::summation {

// Fast makes passes the fast way; Checked makes every pass with its own checks (for tests that
// hold the two against each other).
enum class PassMode { Fast, Checked };

// What the parallel part of a run did: the blocks added, and how.
struct Counts {
  std::int64_t blocks = 0;
  std::int64_t predicted = 0;      // added by their prediction
  std::int64_t by_pieces = 0;      // by the checks of their pieces
  std::int64_t walked = 0;         // partly by the additions made from the true Sum
  std::int64_t checked = 0;        // with additions made checked after a flag
  std::int64_t made_by_adder = 0;  // made by the thread that adds, while it would have waited
  std::int64_t rescued = 0;        // of them, made again there because their maker was late
  std::int64_t unsummed = 0;       // added with no sums made (the Sums had no grid)
};

struct SumOptions {
  PassMode mode = PassMode::Fast;
  // Worker threads that make passes ahead; 0 keeps every pass in the calling thread.
  int workers = 0;
  // Passes made in the calling thread before the rest of the run is counted: a run this short
  // costs nothing more for workers allowed.
  std::int64_t sequential_passes = 1024;
  // The passes left after those for each worker started: a shorter rest is made in the calling
  // thread, where it costs less than starting a thread, and a run of fewer than `workers` times
  // as many starts fewer workers (0: every worker, whatever the run's length; tests).
  std::int64_t parallel_passes = std::int64_t{1} << 15;
  // Passes in a block (tests make them short), at most PassBlock::kPasses.
  int block_passes = 2048;
  // Whether a block's start is predicted through the blocks made before it; false: from the Sum
  // the adding thread has reached, a prediction stale as a rule (tests take that way).
  bool chain_predictions = true;
  // How long the adding thread waits for a block before it makes it itself; negative: while its
  // maker shows no progress for a few times what its passes take (tests set 0: every wait then
  // makes the block again).
  int late_after_us = -1;
  // Whether the adding thread makes the passes of a block no worker has claimed itself, straight
  // into Sum; false: as a block it then adds (tests: the ways of adding a block are taken more).
  bool adder_makes_free_blocks = true;
  // Tests: every k-th block (k = mispredict_every > 0) summed from a start one single beyond its
  // prediction, so that the adding thread adds it by its pieces' checks or from the true Sum
  // whatever the timing of the threads makes of the predictions.
  int mispredict_every = 0;
  // Where given, what the parallel part did (for tests and benchmarks).
  Counts* counts = nullptr;
};

void SumSeries(SeriesVariables& vars, const SumOptions& options = {});

// Whether SumSeries on `vars` (as they stand before it) is brief: no pass at all, or both indices
// within [-kBriefIndex, kBriefIndex]. There n + 1 never stalls (that needs |n| >= 2^24) and every
// step adds at least 1 - 2^-14 (below 2048 the unit is at most 2^-13, half of it the rounding),
// so the run makes at most 2 * kBriefIndex + 2 passes, too few for any reader to notice, even
// where every pass is checked. A caller need not show a reader anything before a brief run.
inline constexpr float kBriefIndex = 1024;
bool IsBrief(const SeriesVariables& vars);

}  // namespace torvek::summation
