// The term pipeline: a ring of blocks, workers that claim them in order, and the owner's waits.
#include "calc/term_pipeline.hpp"

#include <cstdint>

#include "platform/threads.hpp"

namespace torvek::calc {

TermPipeline::TermPipeline(const Coefficients& coefficients, int workers) : coefficients_(coefficients) {
  // Two blocks a worker, and two more, keep every worker busy while the owner adds one block and
  // fills the next.
  const int slots = 2 * workers + 2;
  ring_.reserve(static_cast<std::size_t>(slots));
  for (int k = 0; k < slots; ++k) ring_.push_back(std::make_unique<TermBlock>());
  const platform::NewThreadsIgnoreSignals quiet;
  threads_.reserve(static_cast<std::size_t>(workers));
  for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Work(); });
}

TermPipeline::~TermPipeline() {
  // A waiting worker wakes only on a changed value: publish "everything", then it sees the stop.
  stopping_.store(true, std::memory_order_release);
  published_.store(INT64_MAX, std::memory_order_release);
  published_.notify_all();
  for (std::thread& t : threads_) t.join();
}

TermBlock& TermPipeline::Open() {
  TermBlock& block = Slot(submitted_);
  // The slot was released before (the ring holds at most capacity() blocks out), so no worker
  // touches it now.
  return block;
}

void TermPipeline::Submit(int count) {
  TermBlock& block = Slot(submitted_);
  block.count = count;
  block.sequence = submitted_;
  block.state.store(TermBlock::kSubmitted, std::memory_order_relaxed);
  ++submitted_;
  published_.store(submitted_, std::memory_order_release);  // the block's contents with it
  published_.notify_one();
}

TermBlock& TermPipeline::Next() {
  TermBlock& block = Slot(taken_);
  for (;;) {
    const int state = block.state.load(std::memory_order_acquire);
    if (state == TermBlock::kComputed) return block;
    block.state.wait(state, std::memory_order_acquire);
  }
}

void TermPipeline::Release() {
  Slot(taken_).state.store(TermBlock::kFree, std::memory_order_relaxed);
  ++taken_;
}

void TermPipeline::Work() {
  arith::RunSettingsScope settings;  // this thread's own floating-point settings
  for (;;) {
    const std::int64_t sequence = claimed_.fetch_add(1, std::memory_order_relaxed);
    // Wait until the owner has published the block of this sequence, or stops.
    for (;;) {
      const std::int64_t published = published_.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_acquire)) return;
      if (published > sequence) break;
      published_.wait(published, std::memory_order_acquire);
    }
    TermBlock& block = Slot(sequence);
    // The fast way, then, after a failure flag, the checked way.
    arith::ClearFailureFlags();
    bool usable = true;
    for (int k = 0; k < block.count; ++k) {
      const FastTermResult term = FastTerm(coefficients_, block.n[k]);
      block.term[k] = term.value;
      usable &= term.usable;
    }
    block.failed_at = block.count;
    if (!usable || arith::FailureFlags() != 0) {
      arith::ClearFailureFlags();
      for (int k = 0; k < block.count; ++k) {
        try {
          block.term[k] = CheckedTerm(coefficients_, block.n[k]);
        } catch (const run::RunEnding& ending) {
          block.failed_at = k;
          block.failure = ending;
          break;
        }
      }
    }
    block.state.store(TermBlock::kComputed, std::memory_order_release);
    block.state.notify_one();
  }
}

}  // namespace torvek::calc
