// The block pipeline: a ring of blocks claimed by whichever thread is free, each block's terms
// and grid sums, the predictions chained from the owner's Sum, and the waits.
#include "series/block_pipeline.hpp"

#include <algorithm>
#include <cstdint>

#include "arith/extended.hpp"
#include "platform/threads.hpp"

namespace torvek::series::summation {

namespace {

// A predicted start that no Sum has (a NaN's bits): the prediction of a block whose sums stop
// before its end, which no later block may chain through.
constexpr std::uint32_t kNoSum = 0x7FC00001u;

std::uint64_t Pack(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }
std::uint32_t BitsOf(float x) { return arith::BitCast<std::uint32_t>(x); }

}  // namespace

BlockPipeline::BlockPipeline(const Coefficients& coefficients, const PassIndices& indices, float start, int workers,
                             int block_passes, bool chain)
    : coefficients_(coefficients),
      indices_(indices),
      block_passes_(std::clamp(block_passes, 1, PassBlock::kPasses)),
      blocks_((indices.passes() + block_passes_ - 1) / block_passes_),
      chain_(chain) {
  // Four blocks a thread: the workers go on while the owner makes a block of its own or waits
  // for a late one.
  capacity_ = std::max<std::int64_t>(4, 4 * (std::int64_t{workers} + 1));
  ring_.reserve(static_cast<std::size_t>(capacity_));
  for (std::int64_t k = 0; k < capacity_; ++k) {
    ring_.push_back(std::make_unique<PassBlock>());
    ring_.back()->free_for.store(k, std::memory_order_relaxed);
  }
  reached_.store(Pack(0, BitsOf(start)), std::memory_order_relaxed);
  const platform::NewThreadsIgnoreSignals quiet;
  threads_.reserve(static_cast<std::size_t>(workers));
  for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Work(); });
}

BlockPipeline::~BlockPipeline() {
  Stop();
  for (std::thread& t : threads_) t.join();
}

void BlockPipeline::Stop() {
  // A worker waiting for a slot wakes on a changed value and then sees stopping_.
  stopping_.store(true, std::memory_order_release);
  for (const auto& slot : ring_) {
    slot->free_for.fetch_add(std::int64_t{1} << 40, std::memory_order_release);
    platform::WakeAll(slot->free_for);
  }
}

std::int64_t BlockPipeline::Claim(bool wait) {
  if (!wait) {  // the owner: only a block whose slot is free now
    std::int64_t b = claimed_.load(std::memory_order_relaxed);
    while (b < blocks_ && Slot(b).free_for.load(std::memory_order_acquire) == b) {
      if (claimed_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) return b;
    }
    return -1;
  }
  const std::int64_t b = claimed_.fetch_add(1, std::memory_order_relaxed);
  if (b >= blocks_) return -1;
  // The slot's own word: only its next maker waits on it, so giving a block back wakes one thread.
  platform::WaitUntil(Slot(b).free_for, [&](std::int64_t free_for) {
    return free_for >= b || stopping_.load(std::memory_order_acquire);
  });
  return stopping_.load(std::memory_order_acquire) ? -1 : b;
}

void BlockPipeline::Work() {
  arith::RunSettingsScope settings;  // this thread's own floating-point settings
  for (std::int64_t b; (b = Claim(true)) >= 0;) Make(b, false);
}

const PassBlock& BlockPipeline::Next(std::int64_t b) {
  PassBlock& block = Slot(b);
  while (block.ready.load(std::memory_order_acquire) != b) {
    // Rather than wait, make a block: the next one whose slot is free.
    const std::int64_t mine = Claim(false);
    if (mine >= 0) {
      Make(mine, true);
      continue;
    }
    // None: every free slot is being made, the block awaited among them.
    platform::WaitUntil(block.ready, [b](std::int64_t ready) { return ready == b; });
  }
  return block;
}

void BlockPipeline::Release(std::int64_t b, float sum) {
  reached_.store(Pack(static_cast<std::uint32_t>(b + 1), BitsOf(sum)), std::memory_order_release);
  PassBlock& slot = Slot(b);
  slot.free_for.store(b + capacity_, std::memory_order_release);
  platform::WakeAll(slot.free_for);
}

// The Sum block b is predicted to start from: the owner's Sum, carried through the blocks after
// it whose prediction starts from the Sum carried so far, as long as they are made. Each such
// step is exact (a block's prediction is its exact sum from its predicted start), so a complete
// chain gives the true start; one cut short gives the start of the block where it stopped, a Sum
// a few blocks old, whose grid usually holds all the same.
float BlockPipeline::Predict(std::int64_t b) const {
  const std::uint64_t reached = reached_.load(std::memory_order_acquire);
  std::uint32_t sum = static_cast<std::uint32_t>(reached);
  for (std::int64_t i = static_cast<std::int64_t>(reached >> 32); chain_ && i < b; ++i) {
    // A sequence lock: the slot may be made again for a later block meanwhile. A maker marks the
    // slot (ready -1) before it stores a new prediction (release), so a prediction read
    // (acquire) that is not block i's shows a mark or a later block in the second look.
    const PassBlock& block = *ring_[static_cast<std::size_t>(i % capacity_)];
    if (block.ready.load(std::memory_order_acquire) != i) break;
    const std::uint64_t prediction = block.prediction.load(std::memory_order_acquire);
    if (block.ready.load(std::memory_order_relaxed) != i) break;
    if (static_cast<std::uint32_t>(prediction >> 32) != sum) break;
    sum = static_cast<std::uint32_t>(prediction);
  }
  return arith::BitCast<float>(sum);
}

void BlockPipeline::Make(std::int64_t b, bool by_owner) {
  PassBlock& block = Slot(b);
  block.ready.store(-1, std::memory_order_relaxed);  // the mark, before the new prediction
  block.first_pass = b * block_passes_;
  block.count = static_cast<int>(std::min<std::int64_t>(block_passes_, indices_.passes() - block.first_pass));
  block.last = b == blocks_ - 1;
  block.made_by_adder = by_owner;

  // The terms, the fast way; after a failure flag, the checked way up to the pass that raises.
  const float first_n = indices_.At(block.first_pass);
  arith::ClearFailureFlags();
  bool usable = true;
  float n = first_n;
  for (int k = 0; k < block.count; ++k) {
    const float next = arith::StepSingle(n);  // the step first, as the loop's batches make it
    const FastResult term = FastTerm(coefficients_, n);
    block.term[k] = term.value;
    usable &= term.usable;
    n = next;
  }
  block.failed_at = block.count;
  if (!usable || arith::FailureFlags() != 0) {
    arith::ClearFailureFlags();
    n = first_n;
    for (int k = 0; k < block.count; ++k, n = arith::StepSingle(n)) {
      try {
        block.term[k] = CheckedTerm(coefficients_, n);
      } catch (const endings::RunEnding& ending) {
        block.failed_at = k;
        block.failure = ending;
        break;
      }
    }
  }

  // The additions, from the predicted start.
  const float start = Predict(b);
  SumStretch(block.term, block.failed_at, start, block.sums);
  const bool whole = block.sums.upto == block.count;
  block.prediction.store(whole ? Pack(BitsOf(start), BitsOf(block.sums.end)) : Pack(kNoSum, 0),
                         std::memory_order_release);
  block.ready.store(b, std::memory_order_release);
  platform::WakeAll(block.ready);
}

}  // namespace torvek::series::summation
