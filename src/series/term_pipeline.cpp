// The term pipeline: a ring of blocks, workers that take them on in order (the index token
// passing from one to the next), and the owner's waits.
#include "series/term_pipeline.hpp"

#include <cstdint>

#include "arith/extended.hpp"
#include "platform/threads.hpp"

namespace torvek::series::summation {

namespace {

// Waits until `condition()` holds or `stopping` is set, sleeping on `word` between looks; every
// change of `word` is notified.
template <typename Condition>
bool WaitFor(const std::atomic<std::int64_t>& word, const std::atomic<bool>& stopping, Condition condition) {
  for (;;) {
    const std::int64_t seen = word.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return false;
    if (condition(seen)) return true;
    platform::WaitWhileEquals(word, seen);
  }
}

}  // namespace

TermPipeline::TermPipeline(const Coefficients& coefficients, float first_n, arith::SingleUpperBound limit, int workers)
    : coefficients_(coefficients), limit_(limit), next_n_(first_n) {
  // Two blocks a worker, and two more, keep every worker busy while the owner adds one block.
  capacity_ = 2 * workers + 2;
  ring_.reserve(static_cast<std::size_t>(capacity_));
  for (std::int64_t k = 0; k < capacity_; ++k) ring_.push_back(std::make_unique<TermBlock>());
  const platform::NewThreadsIgnoreSignals quiet;
  threads_.reserve(static_cast<std::size_t>(workers));
  for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Work(); });
}

TermPipeline::~TermPipeline() {
  Stop();
  for (std::thread& t : threads_) t.join();
}

void TermPipeline::Stop() {
  // A waiting thread wakes only on a changed value: change each word it may sleep on.
  stopping_.store(true, std::memory_order_release);
  for (std::atomic<std::int64_t>* word : {&indexed_, &released_}) {
    word->fetch_add(std::int64_t{1} << 40, std::memory_order_release);
    platform::WakeAll(*word);
  }
}

const TermBlock* TermPipeline::Next() {
  // The last block's number is set while its indices are, before its terms: a block taken back
  // shows every block before it, and whether it was the last.
  if (taken_ > last_.load(std::memory_order_acquire)) return nullptr;
  TermBlock& block = Slot(taken_);
  for (;;) {
    const std::int64_t done = block.computed.load(std::memory_order_acquire);
    if (done == taken_) return &block;
    platform::WaitWhileEquals(block.computed, done);
  }
}

void TermPipeline::Release() {
  ++taken_;
  released_.store(taken_, std::memory_order_release);
  platform::WakeAll(released_);
}

void TermPipeline::Index(TermBlock& block) {
  float n = next_n_;
  int count = 0;
  block.stalled_after = false;
  block.last = false;
  while (count < TermBlock::kPasses) {
    block.n[count++] = n;
    const float next = arith::StepSingle(n);
    if (arith::SameSingle(next, n)) {  // the index stalls after this pass
      block.stalled_after = true;
      block.last = true;
      break;
    }
    n = next;
    if (!limit_.Admits(n)) {  // the loop test fails after this pass
      block.last = true;
      break;
    }
  }
  block.count = count;
  block.n_after = n;
  next_n_ = n;
  index_ended_ = block.last;
}

void TermPipeline::Work() {
  arith::RunSettingsScope settings;  // this thread's own floating-point settings
  for (;;) {
    const std::int64_t sequence = claimed_.fetch_add(1, std::memory_order_relaxed);
    // The token: every block before this one has its indices.
    if (!WaitFor(indexed_, stopping_, [&](std::int64_t indexed) { return indexed == sequence; })) return;
    if (index_ended_) {  // no such block: pass the token on and finish
      indexed_.store(sequence + 1, std::memory_order_release);
      platform::WakeAll(indexed_);
      return;
    }
    // A free slot: the owner has given back the block that held it before.
    if (!WaitFor(released_, stopping_, [&](std::int64_t released) { return sequence - released < capacity_; }))
      return;
    TermBlock& block = Slot(sequence);
    Index(block);
    if (block.last) last_.store(sequence, std::memory_order_release);
    indexed_.store(sequence + 1, std::memory_order_release);
    platform::WakeAll(indexed_);

    // The terms, the fast way; after a failure flag, the checked way up to the pass that raises.
    arith::ClearFailureFlags();
    bool usable = true;
    for (int k = 0; k < block.count; ++k) {
      const FastResult term = FastTerm(coefficients_, block.n[k]);
      block.term[k] = term.value;
      usable &= term.usable;
    }
    block.failed_at = block.count;
    if (!usable || arith::FailureFlags() != 0) {
      arith::ClearFailureFlags();
      for (int k = 0; k < block.count; ++k) {
        try {
          block.term[k] = CheckedTerm(coefficients_, block.n[k]);
        } catch (const endings::RunEnding& ending) {
          block.failed_at = k;
          block.failure = ending;
          break;
        }
      }
    }
    block.computed.store(sequence, std::memory_order_release);
    platform::WakeAll(block.computed);
  }
}

}  // namespace torvek::series::summation
