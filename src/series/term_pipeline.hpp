// Worker threads that make the rest of a run's passes ahead, block by block: they step the index
// and compute the terms, for the thread that adds the terms into Sum in pass order.
//
// The index is stepped in order: a token passes from block to block, and the worker holding it
// steps the index through its block (an addition and a store a pass) and hands the index after it
// on, then computes the block's terms the fast way (a power a pass), in parallel with the others.
// When a failure flag was raised it makes the block again the checked way, pass by pass, until
// the first pass whose term raises (the error and its pass are kept in the block). The owner takes
// the blocks in order (Next), adds their terms, and gives each back for reuse (Release).
//
// Contract:
//  - The blocks hold, in order, the passes that the loop makes from `first_n` on: the index of
//    each pass, from n := n + 1 rounded to single, up to the pass after which the loop test
//    n <= limit fails or the index stalls (n + 1 rounds back to n). The last block says which.
//  - A block's terms are exactly CheckedTerm's for every pass before `failed_at`; the pass at
//    `failed_at` (when it is below `count`) raises `failure` when made the checked way.
//  - Blocks live in a ring of a fixed number of slots: memory is bounded whatever the run's
//    length. A worker waits for a free slot, so the index never runs further ahead than the ring.
//  - Workers block every signal, compute under the run's settings, share only the immutable
//    Coefficients, and are stopped and joined by the destructor, whichever way the owner leaves
//    (a raised error included). No worker outlives the pipeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "arith/single.hpp"
#include "endings/ending.hpp"
#include "series/term.hpp"

namespace torvek::series::summation {

struct TermBlock {
  // Passes in a block: long enough that handing it over (a few atomic operations and a wake-up)
  // costs little next to its terms (as many powers), short enough that the ring stays small.
  static constexpr int kPasses = 4096;

  int count = 0;                   // passes in the block, 1..kPasses
  float n[kPasses];                // the index of each pass
  float n_after = 0;               // the index after the block's last pass
  bool stalled_after = false;      // that last step left the index where it was
  bool last = false;               // no pass follows this block's in the loop
  Extended term[kPasses];          // the term of each pass before failed_at
  int failed_at = 0;               // the first pass whose term raises, or count
  endings::RunEnding failure;      // what that pass raises
  std::atomic<std::int64_t> computed{-1};  // the sequence of the block whose terms are complete
};

class TermPipeline {
 public:
  // Starts `workers` threads (at least 1) making the passes from index `first_n` on (first_n <=
  // limit: the loop test holds for it).
  TermPipeline(const Coefficients& coefficients, float first_n, arith::SingleUpperBound limit, int workers);
  ~TermPipeline();
  TermPipeline(const TermPipeline&) = delete;
  TermPipeline& operator=(const TermPipeline&) = delete;

  // The next block in pass order, once its terms are complete; nullptr after the last block.
  const TermBlock* Next();
  // Gives the block from Next() back.
  void Release();

 private:
  void Work();
  void Stop();
  TermBlock& Slot(std::int64_t sequence) { return *ring_[static_cast<std::size_t>(sequence % capacity_)]; }
  // Steps the index through the block of `sequence` (the token's holder only).
  void Index(TermBlock& block);

  const Coefficients& coefficients_;
  const arith::SingleUpperBound limit_;
  std::int64_t capacity_;
  std::vector<std::unique_ptr<TermBlock>> ring_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> claimed_{0};    // blocks a worker has taken on
  std::atomic<std::int64_t> indexed_{0};    // blocks whose indices are set: the token's position
  std::atomic<std::int64_t> released_{0};   // blocks the owner has given back
  std::atomic<std::int64_t> last_{INT64_MAX};  // the sequence of the last block, once known
  float next_n_;                            // the index of the next block's first pass (token)
  bool index_ended_ = false;                // no block after the last one (token)
  std::int64_t taken_ = 0;                  // the owner's next block
  std::vector<std::thread> threads_;
};

}  // namespace torvek::series::summation
