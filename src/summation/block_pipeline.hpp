// The rest of a long run's passes made ahead in blocks, by worker threads and by the thread that
// adds in pass order while it would otherwise wait: each block's terms, and its additions into
// Sum summed in the grid of a binade (summation/grid_sum.hpp) from a predicted start, so that the
// thread in order only checks and applies them.
//
// How the work is shared:
//  - The passes are known ahead (summation/index_jump.hpp): block b holds the passes
//    b * block_passes onwards, its first index found directly. A block is claimed by one compare
//    and exchange, by whichever thread is free, once its slot of the ring is free; nothing passes
//    from block to block.
//  - The maker of a block computes its terms the fast way; after a failure flag, the checked
//    way up to the first pass whose term raises (the error and its pass are kept in the block).
//    Then it predicts the Sum the block starts from: the Sum the owner has reached, carried
//    through every block between, exactly by a block's prediction where its predicted start
//    matches, and by an estimate (its own change of Sum, or the last one known) where it does
//    not or the block is not made yet. From that start it sums the block's additions
//    (SumStretch): exact when the prediction is, and in pieces that hold for other starts of the
//    same grid when it is not. Where the owner finds that the Sums have no grid (SumsHaveGrid:
//    it makes every addition itself then), the makers leave the additions out, but for a block
//    now and then that shows whether a grid has come.
//  - The owner (the thread that adds) takes the blocks in order (Take), applies each to the true
//    Sum (AddStretch: its own prediction, else the pieces' checks, else the passes made from the
//    true Sum), gives it back (Release) and publishes the Sum reached for the predictions. A block
//    no one has claimed yet it takes for itself and makes its passes straight into Sum, as the
//    loop does in one thread: with no worker running, the run goes as fast as on one core. While
//    the block it needs is being made, it makes a later block itself, if one is free and that
//    leaves the workers two free slots each; otherwise it waits, a short spin and then a sleep.
//    So on two cores both threads make terms.
//  - A maker shows it runs: its block's progress moves every few hundred passes. A block whose
//    progress stands still for a few times what those passes take (its maker is not running: the
//    machine is busy with other work) is taken over by the owner, which makes its passes itself,
//    and the late maker gives its slot up as soon as it sees that: one thread held back by the
//    machine holds back the others for a fraction of a block at most.
//
// How many threads make blocks: at most `workers`, started as a tree grows (the owner starts the
// first, each one started starts two more before its first block, and one more before each block
// after, until the count is reached: a thread held back by other work holds back no start), so
// that the owner pays for one start, and each is placed where it runs at once (platform's
// ThreadPlaces). A worker that has not begun to run a while after its start is on a processor
// that other work holds: the owner starts the next one itself (so that no start waits for it),
// and the late one, once it runs, first sleeps a while as a late maker does (below). The pipeline
// ends without waiting for a worker that has not begun: such a worker then ends as soon as it
// runs, touching nothing but the state it shares with its starter. An owner held back (a long
// while between two of its looks at the blocks: other work took its processor) moves to the
// processor of the worker whose block it added last, if that one has long been steady (none of its
// blocks late or slow), which then sleeps for a long pause: the
// thread that bounds the run keeps a processor of its own (twice a run at most: where the owner
// is held back wherever it goes, the machine is busy everywhere and moving costs a maker for
// nothing). A maker that finds the ring full (the owner, adding, bounds the run) sleeps
// without spinning until the owner has given back half a ring. A maker whose block was taken
// over, or whose terms took more than twice the least time known for as many passes (it did not
// have its processor to itself), sleeps a while, longer each time in a row, and tries again:
// processors held by other work are left to it, and the threads on free ones make the blocks.
//
// Contract:
//  - The blocks hold, in order, the passes the loop makes from `indices`' first pass on. A
//    block's terms are exactly CheckedTerm's for every pass before `failed_at`; the pass at
//    `failed_at` (when below `count`) raises `failure` when made the checked way. Its `sums`
//    are SumStretch's of its passes before `failed_at`, or where they were left out a
//    StretchSums that no Sum matches and that holds no piece (AddStretch then makes every addition).
//  - The blocks live in a ring of a fixed number of slots: memory is bounded whatever the run's
//    length. A block is made only in a slot the owner has given back.
//  - Workers block every signal, compute under the run's settings, share only the immutable
//    Coefficients and PassIndices, and are stopped by the destructor, whichever way the owner
//    leaves (a raised error included), which returns once every worker is done with the
//    pipeline: no worker touches it after, and each thread ends on its own right after that.
//    A thread the system refuses to start is left out: the run goes on with fewer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "endings/ending.hpp"
#include "platform/threads.hpp"
#include "summation/grid_sum.hpp"
#include "summation/index_jump.hpp"
#include "summation/term.hpp"

namespace torvek::summation {

struct PassBlock {
  // Passes in a block at most: long enough that its hand-offs (a claim, a release, the owner's
  // check) cost little next to its terms (the figures: doc/performance.md), short enough that a
  // block made again pass by pass, a block made twice at the end of a run and the ring stay
  // small (2,048 terms of 16 bytes at most: 32 KiB a block).
  static constexpr int kPasses = 2048;

  std::int64_t first_pass = 0;  // of the run's parallel part
  int count = 0;                // passes in the block
  int failed_at = 0;            // the first pass whose term raises, or count
  bool last = false;            // the run's last block
  bool made_by_adder = false;   // made by the owner while it waited
  bool sums_made = true;        // false: the additions were left out (SumsHaveGrid)
  int maker = 0;                // the worker that made it (1, 2, ...), 0 the owner
  int maker_processor = -1;     // where it was begun (ThreadPlaces::Here)
  endings::RunEnding failure;   // what the pass at failed_at raises
  StretchSums sums;
  Extended term[kPasses];
  // The slot's state: (block << 3) | phase, the phase kFree (the slot may be made for `block`),
  // kMaking, kReady (release: the owner and the predictions acquire it), kRescued (the owner
  // makes `block` on its own; whoever then holds the slot, or comes to it, gives it up) or
  // kOwners (claimed by a maker and left to the owner, which makes it and gives the slot back).
  enum Phase : std::uint32_t { kFree, kMaking, kReady, kRescued, kOwners };
  static constexpr int kPhaseBits = 3;
  static std::uint32_t Status(std::int64_t block, Phase phase) {
    return static_cast<std::uint32_t>(block << kPhaseBits) | phase;
  }
  static std::int64_t BlockOf(std::uint32_t status) { return static_cast<std::int64_t>(status >> kPhaseBits); }
  platform::WaitWord status;
  // The prediction the next blocks chain through: the predicted start's bits (high half) and
  // the Sum after every pass of the block from it (low half); a start that matches no Sum where
  // the block's sums stop early. Read under `status` as a sequence lock.
  std::atomic<std::uint64_t> prediction{0};
  // Moved by the block's maker every few hundred passes: the owner tells a maker that runs from
  // one that does not by it.
  std::atomic<std::uint32_t> progress{0};
};

class BlockPipeline {
 public:
  struct Settings {
    int workers = 0;
    int block_passes = PassBlock::kPasses;  // 1..PassBlock::kPasses
    // Predictions carried through the blocks made; false: from the owner's Sum alone (tests).
    bool chain = true;
    // How long the owner waits for a block before it makes it itself; negative: until the block's
    // progress stands still for a few times what its maker's passes between two moves take.
    int late_after_us = -1;
    // Whether Take gives the owner a block that no one has claimed, to make its passes itself;
    // false: the owner makes it as a block in its slot (tests: every block then has its sums).
    bool owner_takes_free = true;
    // Every k-th block (k > 0) summed from a start one single beyond its prediction (tests).
    int mispredict_every = 0;
    // Called by a worker before it marks its block's slot as being made (begun false) and after
    // (true), where given: tests make a maker late with it.
    void (*before_making)(std::int64_t block, bool begun) = nullptr;
    // Whether a maker whose block was late or slow, or that began late, sleeps a while, and an
    // owner held back moves to a maker's processor; false: neither (tests that make makers late,
    // or hold the owner, on purpose).
    bool pause_when_late = true;
  };

  // Starts the workers making the passes of `indices` (at least one pass) from the Sum `start`.
  BlockPipeline(const Coefficients& coefficients, const PassIndices& indices, float start, const Settings& settings);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  std::int64_t blocks() const { return blocks_; }
  // Block `b` (0 <= b < blocks(), in order), once it is made in its slot; or nullptr where the owner
  // is to make b's passes itself: no one had claimed b, or its maker is late (rescued(b)).
  const PassBlock* Take(std::int64_t b);
  // Block `b` made: Take's, or where that is nullptr, made by the owner into a block of its own.
  const PassBlock& Next(std::int64_t b);
  // Gives block `b` back, the Sum after it published for the predictions.
  void Release(std::int64_t b, float sum);
  // Whether Take(b) took block b over because its maker was late.
  bool rescued(std::int64_t b) const { return b == rescued_; }
  // Whether the Sums have a grid (so at the start). Where they have none, every addition is made
  // one by one, by the owner (the makers leave them out but for a block now and then), and a
  // block made and then added costs a third more than one the owner makes straight into Sum:
  // only kGridlessMakers workers make blocks then, and every (kGridlessMakers + 1)-th block is
  // left to the owner, which so spends about as long on its own blocks as on adding theirs, and
  // the run costs at most about a quarter more processor time than one thread's loop.
  void SumsHaveGrid(bool grid);
  static constexpr int kGridlessMakers = 2;
  // The slots held now for a block before `b` (being made, made, or taken over and not yet given
  // up): none once those blocks are given back and their late makers have given their slots up.
  int SlotsHeldBefore(std::int64_t b) const;

 private:
  using Clock = std::chrono::steady_clock;

  // Worker `node` (1 .. workers), once it runs: two more workers started first (none if it
  // began late: the owner started one in its place), then blocks.
  void Work(int node);
  // The owner's look at the starts: a worker started a while ago that has not begun is late; the
  // owner starts the next one in its place.
  void WatchStarts();
  // The owner's look at itself: held back since `since` for longer than a few blocks' time, it
  // moves to the processor of the last maker whose block it added, which stops for a while.
  void WatchOwner(Clock::time_point since);
  // Starts the next worker, if there is one and the run still wants it.
  void StartNext();
  void MakeBlocks(int node);
  void Stop();
  PassBlock& Slot(std::int64_t b) { return *ring_[static_cast<std::size_t>(b % capacity_)]; }
  // A maker's next block, claimed; -1 at the end or when stopping. Sleeps while the ring is full.
  std::int64_t ClaimForMaker();
  // The owner's: the next block if its slot is free and that leaves the workers two free slots
  // each, awaiting block `awaited`; -1 when there is none.
  std::int64_t ClaimForOwner(std::int64_t awaited);
  // Makes block b in its slot, unless the owner has taken it over: whether it was made, and
  // whether its terms came slower than twice the least time known.
  enum class Made { kMade, kSlow, kTakenOver };
  Made Make(std::int64_t b, int node);  // node 0: the owner
  // The terms and sums of block b, into `block`; false when `slot`'s block was taken over
  // meanwhile (it is then left unfinished). `terms_time`: how long the fast terms took (zero
  // where they were made the checked way).
  bool Fill(PassBlock& block, std::int64_t b, PassBlock* slot, Clock::duration& terms_time);
  // Whether `took` for `passes` fast terms is slow against the least time known; records it.
  bool Slow(Clock::duration took, int passes);
  const PassBlock* TakeNext(std::int64_t b);  // Take's wait for block b, or its making
  // Whether block b is the owner's to make itself now: left to it by the makers, or claimed by
  // no one (the owner claims it; `status` is the slot's). Marks it so.
  bool OwnersNow(std::int64_t b, std::uint32_t status);
  // The owner's time a pass, from a stretch of its own: the wait before a late block follows it.
  void Timed(Clock::duration took, std::int64_t passes);
  // The slot of block b given up by whoever holds it (the owner a ready block, the late maker a
  // rescued one): free for the block a ring later. A compare and exchange, so that no one but the
  // holder can free a slot.
  void Free(PassBlock& slot, std::int64_t b, PassBlock::Phase held) {
    std::uint32_t expected = PassBlock::Status(b, held);
    slot.status.CompareExchange(expected, PassBlock::Status(b + capacity_, PassBlock::kFree));
  }
  float Predict(std::int64_t b) const;

  const Coefficients& coefficients_;
  const PassIndices& indices_;
  const int block_passes_;
  const std::int64_t blocks_;
  const bool chain_;
  const int mispredict_every_;
  std::int64_t capacity_ = 0;
  int workers_ = 0;
  std::vector<std::unique_ptr<PassBlock>> ring_;
  std::unique_ptr<PassBlock> rescue_;  // the owner's block, for Next
  std::int64_t rescued_ = -1;          // the block taken over (the owner's alone)
  std::int64_t direct_ = -1;           // the block whose passes the owner makes itself
  Clock::time_point direct_begun_;
  Clock::duration late_;                      // the owner's: the wait with no progress before a take-over
  Clock::duration held_;                      // the owner's: a while away that shows it held back
  Clock::duration owner_block_{};             // the owner's least time for a block (zero: none yet)
  Clock::time_point owner_back_;              // the owner's last return from Take
  int last_maker_ = 0, last_processor_ = -1;  // of the last block the owner added of a maker's
  int moves_ = 0;                             // the owner's moves so far
  int watched_ = 1;                           // the first worker whose start the owner still watches
  const bool late_by_progress_;               // late_ follows the owner's own passes
  const bool owner_takes_free_;
  const bool pause_when_late_;
  void (*const before_making_)(std::int64_t, bool);
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sums_wanted_{true};
  platform::WaitWord makers_;             // how many of the workers make blocks: those numbered up to it
  std::atomic<std::int64_t> stride_{1};   // > 1: every stride-th block is the owner's
  std::atomic<std::int64_t> claimed_{0};  // blocks claimed
  std::atomic<int> next_worker_{1};       // the number of the next worker to start
  // The least time known for kTimedPasses fast terms, in nanoseconds (0: none yet).
  std::atomic<std::int64_t> fastest_{0};
  // The owner's state for the predictions: the blocks released (high half) and the Sum's bits.
  std::atomic<std::uint64_t> reached_{0};
  platform::WaitWord pause_;  // the word a paused maker sleeps on, woken to stop
  const platform::ThreadPlaces places_;
  // Per worker k (1 .. workers): when it was started; whether the owner found it late to begin
  // (it then sleeps before its first block); whether a maker is to stop making blocks for a
  // while (the owner took its processor).
  std::unique_ptr<std::atomic<std::int64_t>[]> started_at_;
  std::unique_ptr<std::atomic<bool>[]> began_late_, stand_down_;
  // Since when a maker has made its blocks with none slow or late (steady_clock's count): the
  // owner moves only to the processor of one steady for a while.
  std::unique_ptr<std::atomic<std::int64_t>[]> steady_since_;
  // What the workers share with the pipeline and outlive it with: how many are still at work on
  // it (each worker's thread holds this to its end), and each one's start: kNone, kStarted
  // (counted in `workers`), kPlacing and kPlaced (by its starter), kUp (it runs, placed by its
  // starter or by itself: it counts itself out when done), kLeft (the pipeline ended before it
  // began: counted out by it, the worker ends at once).
  struct Running {
    enum Start : std::uint32_t { kNone, kStarted, kPlacing, kPlaced, kUp, kLeft };
    platform::WaitWord workers;
    std::unique_ptr<platform::WaitWord[]> start;
  };
  const std::shared_ptr<Running> running_ = std::make_shared<Running>();
  void CountRunning(int change);
};

}  // namespace torvek::summation
