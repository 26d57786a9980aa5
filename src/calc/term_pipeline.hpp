// Worker threads that compute the terms of a run ahead, block by block, for the thread that adds
// them into Sum in pass order.
//
// The summing thread (the owner) fills a block with the indices of its passes and hands it out
// (Submit); a worker computes the block's terms the fast way, and when a failure flag was raised
// it makes the block again the checked way, pass by pass, until the first pass whose term raises
// (the error and its pass are kept in the block). The owner takes the blocks back in the order
// it handed them out (Next), adds their terms, and gives each back for reuse (Release).
//
// Contract:
//  - Blocks live in a ring of a fixed number of slots: memory is bounded whatever the run's length.
//    Submit may be called while fewer than `capacity()` blocks are out; Next returns the oldest
//    block that is out, once its terms are complete.
//  - A block's terms are exactly CheckedTerm's for every pass before `failed_at`; the pass at
//    `failed_at` (when it is below `count`) raises `failure` when made the checked way.
//  - Workers start blocking every signal, compute under the run's settings, share only the
//    immutable Coefficients, and are stopped and joined by the destructor, whichever way the
//    owner leaves (a raised error included). No worker outlives the pipeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "calc/term.hpp"
#include "run/ending.hpp"

namespace torvek::calc {

struct TermBlock {
  // Passes in a block: long enough that handing it over costs little next to its terms (a few
  // microseconds against a millisecond or so), short enough that the ring stays small.
  static constexpr int kPasses = 4096;

  int count = 0;                   // passes in the block, 1..kPasses
  float n[kPasses];                // the index of each pass
  float n_after = 0;               // the index after the block's last pass
  bool stalled_after = false;      // that last step left the index where it was
  Extended term[kPasses];          // its term, for the passes before failed_at
  int failed_at = 0;               // the first pass whose term raises, or count
  run::RunEnding failure;          // what that pass raises
  std::atomic<int> state{0};       // kFree, kSubmitted or kComputed
  std::int64_t sequence = 0;       // the order of the block in the run

  static constexpr int kFree = 0, kSubmitted = 1, kComputed = 2;
};

class TermPipeline {
 public:
  TermPipeline(const Coefficients& coefficients, int workers);
  ~TermPipeline();
  TermPipeline(const TermPipeline&) = delete;
  TermPipeline& operator=(const TermPipeline&) = delete;

  int capacity() const { return static_cast<int>(ring_.size()); }
  int outstanding() const { return static_cast<int>(submitted_ - taken_); }

  // The slot for the next block to submit; its indices are the caller's to fill.
  TermBlock& Open();
  // Hands the block from Open() to the workers, with `count` passes filled in.
  void Submit(int count);
  // The oldest block handed out, once its terms are complete.
  TermBlock& Next();
  // Gives the block from Next() back.
  void Release();

 private:
  void Work();
  TermBlock& Slot(std::int64_t sequence) { return *ring_[static_cast<std::size_t>(sequence % capacity())]; }

  const Coefficients& coefficients_;
  std::vector<std::unique_ptr<TermBlock>> ring_;
  std::int64_t submitted_ = 0;             // blocks handed out so far (owner only)
  std::int64_t taken_ = 0;                 // blocks taken back by Next and released (owner only)
  std::atomic<std::int64_t> published_{0}; // blocks the workers may take: submitted_, published
  std::atomic<std::int64_t> claimed_{0};   // blocks a worker has taken
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace torvek::calc
