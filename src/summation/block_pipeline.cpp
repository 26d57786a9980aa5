// The block pipeline: a ring of blocks claimed by whichever thread is free, each block's terms
// and grid sums, the predictions chained from the owner's Sum, the waits, and the owner's own
// making of a late block.
#include "summation/block_pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "arith/extended.hpp"

namespace torvek::summation {

namespace {

// A predicted start that no Sum has (a NaN's bits): the prediction of a block whose sums stop
// before its end, which no later block may chain through.
constexpr std::uint32_t kNoSum = 0x7FC00001u;

std::uint64_t Pack(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }
std::uint32_t BitsOf(float x) { return arith::BitCast<std::uint32_t>(x); }

// Passes between two looks of a maker at whether its block was taken over, each a move of its
// progress.
constexpr int kTakenOverLook = 256;

// How long the owner waits for a block that shows no progress before it has timed passes of its
// own: a microsecond a pass, many times what a pass takes on every target (doc/performance.md),
// so that only a maker that is not running is taken for late.
constexpr std::chrono::microseconds kUntimedLatePerPass{1};
// The least wait with no progress before a take-over: a few times a sleep and a wake-up, so that
// a maker that was only interrupted for a moment is not taken for late.
constexpr std::chrono::microseconds kLeastLate{50};

// The fast terms timed against each other, per this many passes; blocks shorter than a quarter
// of it are not timed (a few passes' time says little).
constexpr int kTimedPasses = 1024;

// How long after its start a worker that has not begun to run is late: a few times what a start
// takes where the processor is free (doc/performance.md), so that only a worker queued behind
// other work is taken for late.
constexpr std::chrono::microseconds kStartLate{300};

// The least while the owner may be away from the blocks before it takes itself for held back: a
// few times what a block of its own takes where the blocks are short, and well above a moment's
// interruption by the system (a time slice given to other work lasts milliseconds).
constexpr std::chrono::microseconds kLeastHeld{500};
// The owner's moves a run at most: one to leave a processor that other work holds, one more
// should the first have been taken too; beyond that the machine is busy everywhere.
constexpr int kOwnerMoves = 2;
// How long a maker must have made its blocks with none slow or late before the owner takes its
// processor for free: two time slices of a system that shares a processor between two threads
// that never sleep (a few milliseconds each), so that a maker that shares its processor with other
// work has shown it by a block stopped in the middle.
constexpr std::chrono::milliseconds kSteady{8};

// A maker's first sleep after a block of its was late or slow, and the longest: twice as long
// each time in a row, so that a maker on a processor held by other work tries again rarely (each
// try may cost the owner a take-over), and one that was held back for a moment soon.
constexpr std::chrono::milliseconds kFirstPause{1}, kLongestPause{16};

// While the makers leave the additions out, one block in this many has them: the owner sees in it
// whether the Sums have found a grid again.
constexpr std::int64_t kSumsProbe = 64;

// `count` terms the fast way from the index `n` on, into `terms`, n left at the index after them:
// whether every one is usable (FastTerm). A function of its own, never inlined, whose loop holds
// the passes alone: the x87 keeps the coefficients and the power's constants in its registers
// there, where a loop that also looks at the slot reloads them (80-bit loads) in every pass.
[[gnu::noinline]] bool FastTerms(const Coefficients& c, float& n, arith::Extended* terms, int count) {
  bool usable = true;
  float m = n;
  for (int k = 0; k < count; ++k) {
    const float next = arith::StepSingle(m);  // the step first, as the loop's batches make it
    const FastResult term = FastTerm(c, m);
    terms[k] = term.value;
    usable &= term.usable;
    m = next;
  }
  n = m;
  return usable;
}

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
      late_(settings.late_after_us >= 0
                ? Clock::duration(std::chrono::microseconds(settings.late_after_us))
                : Clock::duration(std::max<Clock::duration>(kLeastLate, kUntimedLatePerPass *
                                                                            std::min(kTakenOverLook, block_passes_)))),
      held_(std::max<Clock::duration>(kLeastHeld, kUntimedLatePerPass * block_passes_)),
      owner_back_(Clock::now()),
      late_by_progress_(settings.late_after_us < 0),
      owner_takes_free_(settings.owner_takes_free),
      pause_when_late_(settings.pause_when_late),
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
  makers_.Store(static_cast<std::uint32_t>(workers));
  const auto nodes = static_cast<std::size_t>(workers) + 1;
  started_at_.reset(new std::atomic<std::int64_t>[nodes]());
  began_late_.reset(new std::atomic<bool>[nodes]());
  stand_down_.reset(new std::atomic<bool>[nodes]());
  steady_since_.reset(new std::atomic<std::int64_t>[nodes]());
  running_->start.reset(new platform::WaitWord[nodes]);
  // The first worker blocks every signal, and so does every thread it starts.
  const platform::NewThreadsIgnoreSignals quiet;
  StartNext();
}

BlockPipeline::~BlockPipeline() {
  Stop();
  // A worker that has not begun is not waited for: it ends as soon as it runs.
  for (int k = 1; k <= workers_; ++k) {
    platform::WaitWord& start = running_->start[k];
    for (std::uint32_t s = start.Load(); s == Running::kStarted || s == Running::kPlacing || s == Running::kPlaced;) {
      if (start.CompareExchange(s, Running::kLeft)) CountRunning(-1);
    }
  }
  // Each worker, once done with the pipeline, counts itself out of `running`, and its thread
  // ends on its own (a thread's end costs the system a while; one waiting for another's end
  // would add them up).
  const std::shared_ptr<Running> running = running_;
  running->workers.WaitUntil([](std::uint32_t workers) { return workers == 0; });
}

void BlockPipeline::StartNext() {
  if (next_worker_.load(std::memory_order_relaxed) > workers_) return;
  // Only while there are blocks for it: two for each thread started so far, past those claimed.
  const int node = next_worker_.fetch_add(1, std::memory_order_relaxed);
  if (node > workers_ || stopping_.load(std::memory_order_relaxed) ||
      claimed_.load(std::memory_order_relaxed) + 2 * std::int64_t{node} > blocks_)
    return;
  // Counted in before it starts, so that the owner never finds none running while one starts.
  started_at_[node].store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  CountRunning(+1);
  platform::WaitWord& start = running_->start[node];
  start.Store(Running::kStarted);
  std::thread thread;
  try {
    thread = std::thread([this, node, running = running_] {
      // Placed by its starter, or where it runs before its starter could (the starter lost its
      // processor to other work), by itself; unless the pipeline has ended meanwhile: it then
      // counted this worker out, and this thread touches nothing of it.
      platform::WaitWord& start = running->start[node];
      std::uint32_t state = Running::kStarted;
      if (start.CompareExchange(state, Running::kUp)) {
        places_.MoveTo(places_.Processor(node));
      } else {
        state = Running::kPlaced;
        start.WaitUntil([](std::uint32_t s) { return s == Running::kPlaced || s == Running::kLeft; });
        if (!start.CompareExchange(state, Running::kUp)) return;
        places_.Settle();
      }
      Work(node);
      // Done with the pipeline (`running` outlives it while this thread holds it).
      for (std::uint32_t n = running->workers.Load(); !running->workers.CompareExchange(n, n - 1);) {
      }
    });
  } catch (const std::system_error&) {
    // No thread: the run goes on with those it has (counted out here, unless the end of the
    // pipeline did so already).
    std::uint32_t started = Running::kStarted;
    if (start.CompareExchange(started, Running::kNone)) CountRunning(-1);
    return;
  }
  std::uint32_t started = Running::kStarted;
  if (start.CompareExchange(started, Running::kPlacing)) {
    places_.Place(thread, node);
    std::uint32_t placing = Running::kPlacing;
    start.CompareExchange(placing, Running::kPlaced);
  }
  thread.detach();
}

void BlockPipeline::WatchStarts() {
  // In the order of their starts: once one is not late yet, neither are those after it.
  const auto now = Clock::now().time_since_epoch().count();
  for (; watched_ <= workers_ && watched_ < next_worker_.load(std::memory_order_relaxed); ++watched_) {
    const std::uint32_t start = running_->start[watched_].Load(std::memory_order_relaxed);
    if (start == Running::kUp || start == Running::kLeft) continue;
    if (start == Running::kNone || now - started_at_[watched_].load(std::memory_order_relaxed) <
                                       std::chrono::duration_cast<Clock::duration>(kStartLate).count())
      return;
    began_late_[watched_].store(true, std::memory_order_relaxed);
    const platform::NewThreadsIgnoreSignals quiet;  // the new worker blocks every signal
    StartNext();
  }
}

void BlockPipeline::WatchOwner(Clock::time_point since) {
  const auto now = Clock::now();
  if (!pause_when_late_ || now - since <= held_ || moves_ >= kOwnerMoves || last_maker_ == 0 || last_processor_ < 0 ||
      stand_down_[last_maker_].load(std::memory_order_relaxed) ||
      now.time_since_epoch().count() - steady_since_[last_maker_].load(std::memory_order_relaxed) <
          std::chrono::duration_cast<Clock::duration>(kSteady).count() ||
      places_.Here() == last_processor_)
    return;
  stand_down_[last_maker_].store(true, std::memory_order_relaxed);
  places_.MoveTo(last_processor_);
  ++moves_;
}

void BlockPipeline::CountRunning(int change) {
  for (std::uint32_t n = running_->workers.Load();
       !running_->workers.CompareExchange(n, static_cast<std::uint32_t>(static_cast<int>(n) + change));) {
  }
}

void BlockPipeline::Work(int node) {
  arith::RunSettingsScope settings;  // this thread's own floating-point settings
  if (!began_late_[node].load(std::memory_order_relaxed)) {
    StartNext();
    StartNext();
  }
  MakeBlocks(node);
}

void BlockPipeline::SumsHaveGrid(bool grid) {
  sums_wanted_.store(grid, std::memory_order_relaxed);
  const int makers = grid ? workers_ : std::min(workers_, kGridlessMakers);
  stride_.store(grid || !owner_takes_free_ ? 1 : makers + 1, std::memory_order_relaxed);
  makers_.Store(static_cast<std::uint32_t>(makers));
}

void BlockPipeline::MakeBlocks(int node) {
  Clock::duration pause = kFirstPause;
  bool slow = false;  // the block before was slow
  const auto rest = [this](Clock::duration pause) {
    pause_.WaitUntil([this](std::uint32_t) { return stopping_.load(std::memory_order_seq_cst); }, Clock::now() + pause,
                     Clock::duration::zero());
  };
  // Begun late: queued behind other work, which may take its processor again soon. A sleep lets
  // the threads that have one make the blocks meanwhile (and the system wake this one where a
  // processor is free).
  if (began_late_[node].load(std::memory_order_relaxed) && pause_when_late_) {
    rest(pause);
    pause *= 2;
  }
  const auto steady_from_now = [&] {
    steady_since_[node].store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  };
  steady_from_now();
  for (;;) {
    // The owner took this one's processor: a long pause.
    if (stand_down_[node].load(std::memory_order_relaxed)) {
      rest(kLongestPause);
      stand_down_[node].store(false, std::memory_order_relaxed);
      steady_from_now();
    }
    // Not among the makers wanted: asleep until it is, or the run stops.
    makers_.WaitUntil(
        [&](std::uint32_t makers) {
          return static_cast<std::uint32_t>(node) <= makers || stopping_.load(std::memory_order_seq_cst);
        },
        Clock::time_point::max(), Clock::duration::zero());
    const std::int64_t b = ClaimForMaker();
    if (b < 0) return;
    StartNext();  // one more, if the run still wants one: whoever runs starts them
    const Made made = Make(b, node);
    const bool late = pause_when_late_ && (made == Made::kTakenOver || (made == Made::kSlow && slow));
    slow = made == Made::kSlow;
    if (made != Made::kMade) steady_from_now();
    if (!late) {
      if (made == Made::kMade) pause = kFirstPause;
      continue;
    }
    // Late, or slow twice in a row: this thread did not have its processor to itself (once may be
    // a moment's other work). A sleep lets the threads
    // that have one make the blocks meanwhile (and the system wake this one where it is free).
    rest(pause);
    pause = std::min<Clock::duration>(2 * pause, kLongestPause);
    steady_from_now();
  }
}

void BlockPipeline::Stop() {
  // A maker waiting for a slot, or pausing, looks at stopping_ when woken, or within its sleep's
  // limit.
  stopping_.store(true, std::memory_order_seq_cst);
  for (const auto& slot : ring_) slot->status.WakeSleepers();
  pause_.WakeSleepers();
  makers_.WakeSleepers();
}

std::int64_t BlockPipeline::ClaimForMaker() {
  for (;;) {
    if (stopping_.load(std::memory_order_seq_cst)) return -1;
    std::int64_t b = claimed_.load(std::memory_order_relaxed);
    if (b >= blocks_) return -1;
    PassBlock& slot = Slot(b);
    std::uint32_t status = slot.status.Load();
    if (status == PassBlock::Status(b, PassBlock::kFree)) {
      if (!claimed_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) continue;
      // With no grid, every stride-th block is left to the owner: claimed, and marked so (unless
      // the owner has taken it over already).
      const std::int64_t stride = stride_.load(std::memory_order_relaxed);
      if (stride == 1 || b % stride != 0) return b;
      if (!slot.status.CompareExchange(status, PassBlock::Status(b, PassBlock::kOwners)))
        Free(slot, b, PassBlock::kRescued);
      continue;
    }
    if (PassBlock::BlockOf(status) >= b) continue;  // claimed meanwhile
    // The ring is full: the owner is behind, and no one is in a hurry for this block. Sleep with
    // no spin until the owner has given back half a ring (so that one of its wakes serves many
    // blocks), or the slot itself where those are given back already (its late maker holds it).
    std::int64_t q = b - capacity_ + std::max<std::int64_t>(1, capacity_ / 2) - 1;
    if (PassBlock::BlockOf(Slot(q).status.Load()) >= q + capacity_) q = b - capacity_;
    Slot(q).status.WaitUntil(
        [&](std::uint32_t s) {
          return PassBlock::BlockOf(s) >= q + capacity_ || stopping_.load(std::memory_order_seq_cst);
        },
        Clock::time_point::max(), Clock::duration::zero());
  }
}

std::int64_t BlockPipeline::ClaimForOwner(std::int64_t awaited) {
  // Only a block whose slot is free now, and but for the one awaited only while that leaves the
  // workers two free slots each. A block of its own keeps the owner from giving slots back for as
  // long as the block takes, and with many workers they would run out of slots meanwhile.
  std::int64_t b = claimed_.load(std::memory_order_relaxed);
  while (b < blocks_ && (b == awaited || b - awaited < capacity_ - 2 * workers_) &&
         Slot(b).status.Load() == PassBlock::Status(b, PassBlock::kFree)) {
    if (claimed_.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) return b;
  }
  return -1;
}

const PassBlock* BlockPipeline::Take(std::int64_t b) {
  WatchOwner(owner_back_);
  WatchStarts();
  const PassBlock* block = TakeNext(b);
  if (block != nullptr && block->maker != 0) {
    last_maker_ = block->maker;
    last_processor_ = block->maker_processor;
  }
  owner_back_ = Clock::now();
  return block;
}

const PassBlock* BlockPipeline::TakeNext(std::int64_t b) {
  PassBlock& slot = Slot(b);
  const std::uint32_t ready = PassBlock::Status(b, PassBlock::kReady);
  std::uint32_t progress = slot.progress.load(std::memory_order_relaxed);
  for (;;) {
    std::uint32_t status = slot.status.Load();
    if (status == ready) return &slot;
    // Claimed by no one, or left to the owner by the makers: the owner makes its passes itself,
    // the fastest way to them.
    if (OwnersNow(b, status)) return nullptr;
    // Rather than wait, make a block: the next one whose slot is free (with no grid, the owner's
    // own blocks are those the makers leave it).
    const bool grid = sums_wanted_.load(std::memory_order_relaxed) || !owner_takes_free_;
    if (const std::int64_t mine = grid ? ClaimForOwner(b) : -1; mine >= 0) {
      const auto begun = Clock::now();
      if (Make(mine, 0) != Made::kTakenOver) Timed(Clock::now() - begun, block_passes_);
      WatchOwner(begun + owner_block_);
      continue;
    }
    // None, or none the workers should not have: the block awaited is being made. Wait for it
    // while its maker makes progress; then make it here, unless it is ready after all. Only a
    // slot that is b's (free for it, or being made) is taken over: one still held by the late
    // maker of a block a ring before, which may still write into it, is waited for.
    // With no grid, this thread waits only when the makers are behind it (they are never in a
    // hurry for it then): a sleep, with no spin.
    const auto until = Clock::now() + late_;
    if (slot.status.WaitUntil([ready](std::uint32_t s) { return s == ready; }, until,
                              grid ? platform::kSpinBeforeSleep : Clock::duration::zero()))
      return &slot;
    WatchOwner(until);
    if (late_by_progress_) {
      const std::uint32_t now = slot.progress.load(std::memory_order_relaxed);
      if (now != progress) {
        progress = now;
        continue;
      }
    }
    status = slot.status.Load();
    while (PassBlock::BlockOf(status) == b && status != ready) {
      // A block that no one has claimed (its slot came free during the wait), or that the makers
      // left to the owner, is the owner's as such; a claimed one is taken over, and its maker
      // gives the slot up.
      if (OwnersNow(b, status)) return nullptr;
      if (claimed_.load(std::memory_order_relaxed) == b) break;  // claimed by no one: the owner claims it above
      if (slot.status.CompareExchange(status, PassBlock::Status(b, PassBlock::kRescued))) {
        rescued_ = direct_ = b;
        direct_begun_ = Clock::now();
        return nullptr;
      }
    }
  }
}

bool BlockPipeline::OwnersNow(std::int64_t b, std::uint32_t status) {
  std::int64_t unclaimed = b;
  if (status != PassBlock::Status(b, PassBlock::kOwners) &&
      !(owner_takes_free_ && status == PassBlock::Status(b, PassBlock::kFree) &&
        claimed_.compare_exchange_strong(unclaimed, b + 1, std::memory_order_relaxed)))
    return false;
  direct_ = b;
  direct_begun_ = Clock::now();
  return true;
}

const PassBlock& BlockPipeline::Next(std::int64_t b) {
  if (const PassBlock* block = Take(b)) return *block;
  Clock::duration unused;
  Fill(*rescue_, b, nullptr, unused);
  rescue_->made_by_adder = true;
  return *rescue_;
}

void BlockPipeline::Release(std::int64_t b, float sum) {
  reached_.store(Pack(static_cast<std::uint32_t>(b + 1), BitsOf(sum)), std::memory_order_release);
  if (b == direct_) {
    Timed(Clock::now() - direct_begun_, std::min<std::int64_t>(block_passes_, indices_.passes() - b * block_passes_));
    direct_ = -1;
    // A block taken over keeps its slot until its maker gives it up; an unclaimed one's is free,
    // and so is the slot of one left to the owner.
    if (b != rescued_) {
      Free(Slot(b), b, PassBlock::kFree);
      Free(Slot(b), b, PassBlock::kOwners);
    }
    return;
  }
  Free(Slot(b), b, PassBlock::kReady);
}

void BlockPipeline::Timed(Clock::duration took, std::int64_t passes) {
  if (!late_by_progress_ || passes <= 0) return;
  // The least time known for a block here: a block in which the owner was held back says
  // nothing of its passes. The waits follow it: a few times what the passes between two moves of
  // a maker's progress take, and a few blocks' time.
  const Clock::duration block = took * block_passes_ / passes;
  if (owner_block_ == Clock::duration::zero() || block < owner_block_) owner_block_ = block;
  late_ = std::max<Clock::duration>(kLeastLate,
                                    4 * owner_block_ * std::min(kTakenOverLook, block_passes_) / block_passes_);
  held_ = std::max<Clock::duration>(kLeastHeld, 4 * owner_block_);
}

bool BlockPipeline::Slow(Clock::duration took, int passes) {
  if (passes < kTimedPasses / 4 || took <= Clock::duration::zero()) return false;
  const std::int64_t time = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() * kTimedPasses / passes;
  std::int64_t fastest = fastest_.load(std::memory_order_relaxed);
  while ((fastest == 0 || time < fastest) &&
         !fastest_.compare_exchange_weak(fastest, time, std::memory_order_relaxed)) {
  }
  return fastest != 0 && time > 2 * fastest;
}

int BlockPipeline::SlotsHeldBefore(std::int64_t b) const {
  int held = 0;
  for (const auto& slot : ring_) {
    const std::uint32_t status = slot->status.Load();
    held += PassBlock::BlockOf(status) < b && (status & ((1u << PassBlock::kPhaseBits) - 1)) != PassBlock::kFree;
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

BlockPipeline::Made BlockPipeline::Make(std::int64_t b, int node) {
  const bool by_owner = node == 0;
  PassBlock& slot = Slot(b);
  if (!by_owner && before_making_ != nullptr) before_making_(b, false);
  std::uint32_t expected = PassBlock::Status(b, PassBlock::kFree);
  if (!slot.status.CompareExchange(expected, PassBlock::Status(b, PassBlock::kMaking))) {
    Free(slot, b, PassBlock::kRescued);  // taken over before it was begun
    return Made::kTakenOver;
  }
  slot.made_by_adder = by_owner;
  slot.maker = node;
  slot.maker_processor = places_.Here();
  if (!by_owner && before_making_ != nullptr) before_making_(b, true);
  Clock::duration terms_time{};
  if (!Fill(slot, b, &slot, terms_time)) {
    Free(slot, b, PassBlock::kRescued);  // taken over meanwhile
    return Made::kTakenOver;
  }
  const int passes = slot.count;  // the slot is the owner's once ready
  expected = PassBlock::Status(b, PassBlock::kMaking);
  if (!slot.status.CompareExchange(expected, PassBlock::Status(b, PassBlock::kReady))) {
    Free(slot, b, PassBlock::kRescued);  // taken over at the end
    return Made::kTakenOver;
  }
  return Slow(terms_time, passes) ? Made::kSlow : Made::kMade;
}

bool BlockPipeline::Fill(PassBlock& block, std::int64_t b, PassBlock* slot, Clock::duration& terms_time) {
  block.first_pass = b * block_passes_;
  block.count = static_cast<int>(std::min<std::int64_t>(block_passes_, indices_.passes() - block.first_pass));
  block.last = b == blocks_ - 1;
  const std::uint32_t taken_over = PassBlock::Status(b, PassBlock::kRescued);

  // The terms, the fast way; after a failure flag, the checked way up to the pass that raises.
  // The coefficients are this function's own copy: the stores of the terms cannot change them,
  // so they stay in registers (B and C are Extended: arith/extended.hpp, Memory).
  const Coefficients coefficients = coefficients_;
  const float first_n = indices_.At(block.first_pass);
  const auto begun = Clock::now();
  arith::ClearFailureFlags();
  bool usable = true;
  float n = first_n;
  for (int k = 0; k < block.count; k += kTakenOverLook) {
    if (k > 0 && slot != nullptr) {
      if (slot->status.Load(std::memory_order_relaxed) == taken_over) return false;
      slot->progress.store(slot->progress.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    usable &= FastTerms(coefficients, n, block.term + k, std::min(kTakenOverLook, block.count - k));
  }
  terms_time = Clock::now() - begun;
  block.failed_at = block.count;
  if (!usable || arith::FailureFlags() != 0) {
    terms_time = Clock::duration::zero();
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

  if (slot != nullptr)
    slot->progress.store(slot->progress.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);

  // The additions, from the predicted start; the prediction for the blocks after this one. Left
  // out where the owner makes them all itself, but in a block now and then.
  block.sums_made = sums_wanted_.load(std::memory_order_relaxed) || b % kSumsProbe == 0;
  if (!block.sums_made) {
    block.sums = StretchSums{};
    block.sums.count = block.failed_at;
    block.sums.start = arith::BitCast<float>(kNoSum);  // matches no Sum: AddStretch makes every addition
    block.prediction.store(Pack(kNoSum, 0), std::memory_order_release);
    return true;
  }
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
