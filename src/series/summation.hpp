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
//  - With workers, a long run has its terms (A^n * B) + C computed ahead by worker threads, in
//    blocks, while this thread steps the index and adds the terms into Sum in pass order. A
//    block whose terms raised a failure flag is made again the checked way by its worker, which
//    keeps the first failing pass's error; this thread raises it when its turn comes, so no pass
//    after it has any effect. The workers start only after the first `sequential_passes` passes
//    (a short run starts no thread), hold a bounded ring of blocks, and are stopped and joined on
//    every way out of SumSeries.
//  - The index can stall (n + 1 rounds back to n from 2^24 on). While n is stalled the term is
//    the same in every pass, so it is kept rather than recomputed; once a pass changes neither n
//    nor Sum the loop could neither end nor change anything any more, so it ends there. Until
//    then Sum moves by the same term in every pass, so it stalls or its store overflows within
//    about 2^25 passes.
//
// The namespace torvek::series::summation holds the summation whole: this loop, the arithmetic of
// its passes (power.hpp, checked.hpp, term.hpp), its workers (term_pipeline.hpp) and its stalled
// index (stalled_sum.hpp). Nothing in it waits for a key or for any other input, and the web
// build relies on that: it leaves the whole namespace out of Asyncify's instrumentation
// (cmake/web.cmake), which would otherwise slow every pass in the page. Code that waits belongs
// elsewhere (the statements of the run, series.hpp).
#pragma once

#include <cstdint>

#include "series/series_variables.hpp"

namespace torvek::series::summation {

// Fast makes passes the fast way; Checked makes every pass with its own checks (for tests that
// hold the two against each other).
enum class PassMode { Fast, Checked };

struct SumOptions {
  PassMode mode = PassMode::Fast;
  // Worker threads that make passes ahead; 0 keeps every pass in the calling thread.
  int workers = 0;
  // Passes made in the calling thread before the rest of the run is counted: a run this short
  // costs nothing more with workers allowed.
  std::int64_t sequential_passes = 1024;
  // The least number of passes left after those for which the workers start: fewer are made in
  // the calling thread (starting the threads would cost more than they save).
  std::int64_t parallel_passes = std::int64_t{1} << 15;
  // Passes in a block of the workers (tests make them short), at most PassBlock::kPasses.
  int block_passes = 2048;
  // Whether a block's start is predicted through the blocks made before it (false: from the Sum
  // the adding thread has reached alone, a prediction that is stale as a rule: for tests).
  bool chain_predictions = true;
  // Where given, what the parallel part did (for tests and benchmarks).
  struct Counts* counts = nullptr;
};

// What the parallel part of a run did: the blocks added, and how.
struct Counts {
  std::int64_t blocks = 0;
  std::int64_t predicted = 0;      // added by their prediction
  std::int64_t by_pieces = 0;      // by the checks of their pieces
  std::int64_t walked = 0;         // partly by the walk from the true Sum
  std::int64_t checked = 0;        // with additions made checked after a flag
  std::int64_t made_by_adder = 0;  // made by the thread that adds, while it would have waited
};

void SumSeries(SeriesVariables& vars, const SumOptions& options = {});

}  // namespace torvek::series::summation
