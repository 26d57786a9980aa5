// The block pipeline: a ring of blocks claimed by whichever thread is free, each block's terms
// and grid sums, the predictions chained from the owner's Sum, the waits, and the owner's own
// making of a late block.
#include "summation/block_pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "arith/extended.hpp"

namespace torvek::summation {

namespace {

// A predicted start that no Sum has (a NaN's bits): the prediction of a block whose sums stop
// before its end, which no later block may chain through.
constexpr std::uint32_t kNoSum = 0x7FC00001u;

std::uint64_t Pack(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }
std::uint32_t BitsOf(float x) { return arith::BitCast<std::uint32_t>(x); }

// Passes between two looks of a maker at whether its block was taken over.
constexpr int kTakenOverLook = 256;

// How long the owner waits for a block before it has timed one of its own: a microsecond a pass,
// many times what a pass takes on every target (doc/performance.md), so that only a maker that
// is not running is taken for late.
constexpr std::chrono::microseconds kUntimedLatePerPass{1};

}  // namespace

BlockPipeline::BlockPipeline(const Coefficients& coefficients, const PassIndices& indices, float start,
                             const Settings& settings)
    : coefficients_(coefficients),
      indices_(indices),
      block_passes_(std::clamp(settings.block_passes, 1, PassBlock::kPasses)),
      blocks_((indices.passes() + block_passes_ - 1) / block_passes_),
      chain_(settings.chain),
      mispredict_every_(std::max(settings.mispredict_every, 0)),
      rescue_(new PassBlock),
      late_(settings.late_after_us >= 0 ? std::chrono::microseconds(settings.late_after_us)
                                        : kUntimedLatePerPass * block_passes_),
      late_measured_(settings.late_after_us < 0),
      before_making_(settings.before_making) {
  const int workers = workers_ = std::max(settings.workers, 0);
  // Four blocks a thread, or as many as the run has: the workers go on while the owner makes a
  // block of its own or waits for a late one. The blocks' terms are left as they come (no
  // zeroing: their memory is first touched by their makers, in parallel, not by this thread).
  capacity_ = std::min(std::max<std::int64_t>(4, 4 * (std::int64_t{workers} + 1)), blocks_);
  ring_.reserve(static_cast<std::size_t>(capacity_));
  for (std::int64_t k = 0; k < capacity_; ++k) {
    ring_.push_back(std::unique_ptr<PassBlock>(new PassBlock));
    ring_.back()->status.Store(PassBlock::Status(k, PassBlock::kFree));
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
  // A worker waiting for a slot looks at stopping_ when woken, or within its sleep's limit.
  stopping_.store(true, std::memory_order_seq_cst);
  for (const auto& slot : ring_) slot->status.WakeSleepers();
}

std::int64_t BlockPipeline::Claim(bool wait, std::int64_t awaited) {
  if (!wait) {
    // The owner: only a block whose slot is free now, and only while that leaves the workers two
    // free slots each. A block of its own keeps the owner from giving slots back for as long as
    // the block takes, and with many workers they would run out of slots meanwhile.
    std::int64_t b = claimed_.load(std::memory_order_relaxed);
    while (b < blocks_ && b - awaited < capacity_ - 2 * workers_ &&
           Slot(b).status.Load() == PassBlock::Status(b, PassBlock::kFree)) {
      if (claimed_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) return b;
    }
    return -1;
  }
  const std::int64_t b = claimed_.fetch_add(1, std::memory_order_relaxed);
  if (b >= blocks_) return -1;
  // The slot's own word: only its next maker waits on it, so giving a block back wakes one thread.
  Slot(b).status.WaitUntil([&](std::uint32_t status) {
    return static_cast<std::int64_t>(status >> 2) >= b || stopping_.load(std::memory_order_seq_cst);
  });
  return stopping_.load(std::memory_order_seq_cst) ? -1 : b;
}

void BlockPipeline::Work() {
  arith::RunSettingsScope settings;  // this thread's own floating-point settings
  for (std::int64_t b; (b = Claim(true, 0)) >= 0;) Make(b, false);
}

const PassBlock& BlockPipeline::Next(std::int64_t b) {
  PassBlock& slot = Slot(b);
  const std::uint32_t ready = PassBlock::Status(b, PassBlock::kReady);
  for (;;) {
    std::uint32_t status = slot.status.Load();
    if (status == ready) return slot;
    // Rather than wait, make a block: the next one whose slot is free.
    const std::int64_t mine = Claim(false, b);
    if (mine >= 0) {
      const auto begun = Clock::now();
      Make(mine, true);
      if (late_measured_) late_ = 3 * (Clock::now() - begun);  // a block's time here, a few times over
      continue;
    }
    // None, or none the workers should not have: the block awaited is being made. Wait for it,
    // until it is late; then make it here, unless it is ready after all. Only a slot that is b's
    // (free for it, or being made) is taken over: one still held by the late maker of a block a
    // ring before, which may still write into it, is waited for.
    if (slot.status.WaitUntil([ready](std::uint32_t s) { return s == ready; }, Clock::now() + late_)) return slot;
    status = slot.status.Load();
    while (static_cast<std::int64_t>(status >> 2) == b && status != ready) {
      if (slot.status.CompareExchange(status, PassBlock::Status(b, PassBlock::kRescued))) {
        Fill(*rescue_, b, nullptr);
        rescue_->made_by_adder = true;
        rescued_ = b;
        return *rescue_;
      }
    }
  }
}

void BlockPipeline::Release(std::int64_t b, float sum) {
  reached_.store(Pack(static_cast<std::uint32_t>(b + 1), BitsOf(sum)), std::memory_order_release);
  // A block taken over keeps its slot until its maker gives it up.
  if (b != rescued_) Free(Slot(b), b, PassBlock::kReady);
}

int BlockPipeline::SlotsHeldBefore(std::int64_t b) const {
  int held = 0;
  for (const auto& slot : ring_) {
    const std::uint32_t status = slot->status.Load();
    held += static_cast<std::int64_t>(status >> 2) < b && (status & 3) != PassBlock::kFree;
  }
  return held;
}

// The Sum block b is predicted to start from: the owner's Sum, carried through the blocks after
// it. A block made from the Sum carried so far carries it on exactly (its prediction is its exact
// sum from that start), so a chain of them gives the true start. A block made from another start,
// or not made yet, carries it on by an estimate: its own change of Sum, or the last change known
// (the passes of neighbouring blocks add alike as a rule). An estimate only costs the owner the
// check of the block's pieces, or where that fails the additions made from the true Sum.
float BlockPipeline::Predict(std::int64_t b) const {
  using namespace arith;
  const std::uint64_t reached = reached_.load(std::memory_order_acquire);
  float sum = BitCast<float>(static_cast<std::uint32_t>(reached));
  Extended change = FromUint64(0);
  for (std::int64_t i = static_cast<std::int64_t>(reached >> 32); chain_ && i < b; ++i) {
    // A sequence lock: the slot may be made again for a later block meanwhile. A maker marks the
    // slot (kMaking) before it stores a new prediction (release), so a prediction read (acquire)
    // that is not block i's shows another status in the second look.
    const PassBlock& block = *ring_[static_cast<std::size_t>(i % capacity_)];
    const std::uint32_t ready = PassBlock::Status(i, PassBlock::kReady);
    if (block.status.Load() == ready) {
      const std::uint64_t prediction = block.prediction.load(std::memory_order_acquire);
      const auto start = static_cast<std::uint32_t>(prediction >> 32);
      if (block.status.Load(std::memory_order_relaxed) == ready && start != kNoSum) {
        const float end = BitCast<float>(static_cast<std::uint32_t>(prediction));
        change = Subtract(FromSingle(end), FromSingle(BitCast<float>(start)));
        if (start == BitCast<std::uint32_t>(sum)) {
          sum = end;
          continue;
        }
      }
    }
    const float estimate = StoreSingle(Add(FromSingle(sum), change));
    if (FieldsOf(estimate).IsFinite()) sum = estimate;  // a Sum is finite
  }
  return sum;
}

void BlockPipeline::Make(std::int64_t b, bool by_owner) {
  PassBlock& slot = Slot(b);
  if (!by_owner && before_making_ != nullptr) before_making_(b, false);
  std::uint32_t expected = PassBlock::Status(b, PassBlock::kFree);
  if (!slot.status.CompareExchange(expected, PassBlock::Status(b, PassBlock::kMaking))) {
    Free(slot, b, PassBlock::kRescued);  // taken over before it was begun
    return;
  }
  slot.made_by_adder = by_owner;
  if (!by_owner && before_making_ != nullptr) before_making_(b, true);
  if (!Fill(slot, b, &slot)) {
    Free(slot, b, PassBlock::kRescued);  // taken over meanwhile
    return;
  }
  expected = PassBlock::Status(b, PassBlock::kMaking);
  if (!slot.status.CompareExchange(expected, PassBlock::Status(b, PassBlock::kReady))) {
    Free(slot, b, PassBlock::kRescued);  // taken over at the end
  }
}

bool BlockPipeline::Fill(PassBlock& block, std::int64_t b, const PassBlock* slot) {
  block.first_pass = b * block_passes_;
  block.count = static_cast<int>(std::min<std::int64_t>(block_passes_, indices_.passes() - block.first_pass));
  block.last = b == blocks_ - 1;
  const std::uint32_t taken_over = PassBlock::Status(b, PassBlock::kRescued);

  // The terms, the fast way; after a failure flag, the checked way up to the pass that raises.
  // The coefficients are this function's own copy: the stores of the terms cannot change them,
  // so they stay in registers (B and C are Extended: arith/extended.hpp, Memory).
  const Coefficients coefficients = coefficients_;
  const float first_n = indices_.At(block.first_pass);
  arith::ClearFailureFlags();
  bool usable = true;
  float n = first_n;
  for (int k = 0; k < block.count; ++k) {
    if (k % kTakenOverLook == kTakenOverLook - 1 && slot != nullptr &&
        slot->status.Load(std::memory_order_relaxed) == taken_over)
      return false;
    const float next = arith::StepSingle(n);  // the step first, as the loop's batches make it
    const FastResult term = FastTerm(coefficients, n);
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

  // The additions, from the predicted start; the prediction for the blocks after this one.
  float start = Predict(b);
  if (mispredict_every_ > 0 && b % mispredict_every_ == mispredict_every_ - 1) {
    // The next single away from zero, unless that is no Sum (an infinity).
    const std::uint32_t beyond = BitsOf(start) + 1;
    if (arith::FieldsOfBits(beyond).IsFinite()) start = arith::BitCast<float>(beyond);
  }
  SumStretch(block.term, block.failed_at, start, block.sums);
  const bool whole = block.sums.upto == block.count;
  block.prediction.store(whole ? Pack(BitsOf(start), BitsOf(block.sums.end)) : Pack(kNoSum, 0),
                         std::memory_order_release);
  return true;
}

}  // namespace torvek::summation
