// The summation with worker threads against the summation in one thread: the same Sum, the same
// index and the same error at the same operation, bit for bit. The runs reach the parallel part
// early (few passes in the calling thread first, blocks short and long) and cover bases of both
// signs, fractional bounds, Sums that cross binades, hold ties of the store, change sign, reach
// zero and the subnormal singles, overflows of the store and of the power at random passes in
// the middle of blocks, errors in the first pass, and stalled indices; with the blocks' starts
// predicted through the blocks before them, and from the adding thread's Sum alone (a stale
// prediction: the pieces' checks and the walk from the true Sum). Every way of adding a block is
// taken, and the adding thread makes blocks of its own. The block pipeline's ring on its own: no
// worker writes into the block its owner holds. A hang (a wait for a block that never comes)
// ends the test program within seconds with a message that names the run.
#include "summation/summation.hpp"

#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "arith/extended.hpp"
#include "endings/ending.hpp"
#include "summation/block_pipeline.hpp"
#include "summation/index_jump.hpp"
#include "support/extended_values.hpp"

namespace torvek::summation {
namespace {

// Ends the test program, with a message naming what it waits for, when one armed wait lasts
// longer than its limit: a hang of the workers or of the owner then fails at once and says
// where, instead of running into the test's timeout. The limit is far above what a run takes
// under every sanitizer and emulator the suite runs in.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // From now, `what` has `seconds` to finish (until the next Arm or Disarm).
  void Arm(std::string what, int seconds = 10) {
    {
      const std::lock_guard lock(mutex_);
      what_ = std::move(what);
      seconds_ = seconds;
      deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      armed_ = true;
    }
    changed_.notify_all();
  }
  void Disarm() {
    const std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      if (!armed_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr,
                     "HANG: %s has not finished after %d s: the block pipeline waits for a block that "
                     "never comes (the ring's bound, a claim or a wake-up)\n",
                     what_.c_str(), seconds_);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool armed_ = false;
  std::string what_;
  int seconds_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

struct Outcome {
  std::uint32_t sum = 0, n = 0;
  std::optional<endings::RunEnding> ending;
};

std::string Describe(const SeriesVariables& v) {
  char text[200];
  std::snprintf(text, sizeof text, "bounds %.9g..%.9g A=%.9g B=%.9g C=%.9g from Sum %.9g", double(v.LowIndex),
                double(v.HighIndex), double(v.A), double(v.B), double(v.C), double(v.Sum));
  return text;
}

Outcome Sum(const SeriesVariables& start, const SumOptions& options, Watchdog& watchdog) {
  SeriesVariables vars = start;
  Outcome o;
  watchdog.Arm("SumSeries with " + std::to_string(options.workers) + " workers, " + Describe(start));
  try {
    SumSeries(vars, options);
  } catch (const endings::RunEnding& e) {
    o.ending = e;
  }
  watchdog.Disarm();
  o.sum = std::bit_cast<std::uint32_t>(vars.Sum);
  o.n = std::bit_cast<std::uint32_t>(vars.n);
  return o;
}

void ExpectSame(const Outcome& parallel, const Outcome& alone) {
  ASSERT_EQ(parallel.ending.has_value(), alone.ending.has_value());
  if (alone.ending) {
    EXPECT_EQ(parallel.ending->number, alone.ending->number);
    EXPECT_EQ(parallel.ending->site, alone.ending->site);
  }
  EXPECT_EQ(parallel.sum, alone.sum);
  EXPECT_EQ(parallel.n, alone.n);
}

class RandomRuns {
 public:
  explicit RandomRuns(std::uint64_t seed) : rng_(seed) {}

  SeriesVariables Next(int i) {
    SeriesVariables v;
    v.LowIndex = static_cast<float>(Int(-30000, 30000) + (Chance(30) ? Uniform(0, 1) : 0));
    v.HighIndex = v.LowIndex + static_cast<float>(Uniform(0, 40000));
    v.A = static_cast<float>((Chance(30) ? -1 : 1) * std::exp(Uniform(-0.01, 0.01)));
    v.B = static_cast<float>(std::exp(Uniform(-50, 50)) * (Chance(20) ? -1 : 1));
    v.C = static_cast<float>(Uniform(-10, 10));
    switch (i % 10) {
      case 0:  // the store overflows at a random pass: the power grows to the store's limit
        v.A = static_cast<float>(1 + Uniform(0.001, 0.05));
        v.LowIndex = static_cast<float>(Int(-5000, 0));
        v.HighIndex = 3e38f;
        v.B = static_cast<float>(std::exp(Uniform(-20, 20)));
        break;
      case 1:  // a stalled index after a few thousand passes
        v.LowIndex = static_cast<float>(16777216 - Int(1, 9000));
        v.HighIndex = 3e38f;
        // Terms that shrink: Sum stops soon after the index. (A = 1 would add the same term about
        // 2^24 times more before Sum stops.)
        v.A = static_cast<float>(Uniform(0.9995, 0.99999));
        v.B = static_cast<float>(std::exp(Uniform(-30, 5)));
        v.C = 0;
        break;
      case 2:  // error 5 in the first pass: a negative base, a fractional index
        v.A = -2;
        v.LowIndex = 0.5f;
        break;
      case 3:  // a zero base: 0^0 on the way, 0^negative in the first pass (made in one thread)
        v.A = 0;
        break;
      case 4:  // tiny terms: subnormal Sums, into the normal singles
        v.B = static_cast<float>(1e-45 * Int(1, 300));
        v.C = 0;
        break;
      case 5:  // the power overflows at a random pass (the terms are C alone until then)
        v.A = 10;
        v.B = 0;
        v.LowIndex = static_cast<float>(4932 - Int(1, 30000));
        v.HighIndex = 1e9f;
        break;
      case 6: {  // ties of the store in every pass: a Sum in a binade whose unit is twice a term
        v.A = Chance(50) ? 1.0f : -1.0f;
        const int E = Int(-100, 100);
        v.B = static_cast<float>(std::ldexp(Int(0, 3) * 2 + 1, E - 24));  // an odd multiple of half a unit
        v.C = Chance(50) ? 0 : static_cast<float>(std::ldexp(Int(-4, 4), E - 23));
        v.Sum = static_cast<float>(std::ldexp(Uniform(1, 2), E));
        break;
      }
      case 7:  // whole terms of alternating sign: the Sum changes sign, reaches zero
        v.A = -1;
        v.B = static_cast<float>(Int(-5, 5));
        v.C = Chance(50) ? 0 : static_cast<float>(Int(-2, 2));
        v.Sum = static_cast<float>(Int(-3, 3));
        break;
      case 8:  // a Sum that starts elsewhere: far above the terms, of the other sign, near the top
        v.Sum = static_cast<float>((Chance(50) ? -1 : 1) * std::exp(Uniform(-80, 88)));
        break;
      default:  // as drawn
        break;
    }
    return v;
  }

  bool Chance(double percent) { return std::uniform_real_distribution<double>(0, 100)(rng_) < percent; }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::mt19937_64 rng_;
};

TEST(ParallelSum, EqualsTheOneThreadLoopOnRandomRuns) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  RandomRuns runs(20261223);
  Counts counts;
  int errors = 0, stalls = 0, power_errors = 0;
  for (int i = 0; i < 200; ++i) {
    const SeriesVariables start = runs.Next(i);
    const Outcome alone = Sum(start, SumOptions{}, watchdog);
    for (const int workers : {1, 3}) {
      SumOptions options;
      options.workers = workers;
      options.sequential_passes = i % 3 == 0 ? 0 : 37 * i;
      options.parallel_passes = 0;
      options.block_passes = runs.Chance(50) ? 2048 : runs.Int(1, 300);
      options.chain_predictions = runs.Chance(70);
      if (runs.Chance(20)) options.late_after_us = 0;  // every wait of the adding thread makes the block again
      // Every other block mispredicted in some runs: the ways of adding a block that a wrong
      // prediction takes are then in the sample however the threads are scheduled.
      if (runs.Chance(30)) options.mispredict_every = 2;
      // In half the runs of each kind the adding thread makes the blocks no one has claimed as
      // blocks it adds, so that every way of adding a block is in the sample however soon the
      // workers start.
      options.adder_makes_free_blocks = (i / 10) % 2 == 1;
      options.counts = &counts;
      const Outcome parallel = Sum(start, options, watchdog);
      SCOPED_TRACE(Describe(start) + ", " + std::to_string(workers) + " workers, blocks of " +
                   std::to_string(options.block_passes) + (options.chain_predictions ? "" : ", no chain") +
                   (options.mispredict_every > 0 ? ", every other block mispredicted" : ""));
      ExpectSame(parallel, alone);
    }
    errors += alone.ending.has_value();
    power_errors += alone.ending && alone.ending->site == endings::Site::Power;
    stalls += !alone.ending && std::bit_cast<float>(alone.n) >= 16777216.0f;
  }
  // Both kinds of end, errors of the power and stalls are in the sample, and every way of adding
  // a block was taken.
  EXPECT_GT(errors, 30);
  EXPECT_LT(errors, 170);
  EXPECT_GT(power_errors, 20);
  EXPECT_GT(stalls, 3);
  EXPECT_GT(counts.predicted, 1000);
  EXPECT_GT(counts.by_pieces, 1000);
  EXPECT_GT(counts.walked, 100);
  EXPECT_GT(counts.checked, 10);
  EXPECT_GT(counts.made_by_adder, 100);
  // A block made again needs a maker that began it and then waits for a CPU while the adding
  // thread wants it: with one CPU the workers run only while the adding thread sleeps, and it
  // makes every block no one has begun itself. (The ring test below makes makers late on purpose.)
  if (platform::UsableCores() > 1) {
    EXPECT_GT(counts.rescued, 0);
  }
}

// Whole runs of the kind the program is timed by: the end of the longest run (a Sum of 5E7,
// where the store rounds every addition and most terms vanish), 10^6 passes, and the longest
// run's start, on 1 to 7 workers and the default blocks.
TEST(ParallelSum, LongRuns) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  struct Run {
    float low, high, sum;
  };
  for (const Run run : {Run{16777216.0f - 1048576, 16777216.0f, 5e7f}, Run{1, 1000000, 0},
                        Run{-16777216.0f, -16777216.0f + 1048576, 0}}) {
    SeriesVariables start;
    start.LowIndex = run.low;
    start.HighIndex = run.high;
    start.A = 1.0000001f;
    start.B = 1;
    start.Sum = run.sum;
    const Outcome alone = Sum(start, SumOptions{}, watchdog);
    for (const int workers : {1, 2, 7}) {
      SumOptions options;
      options.workers = workers;
      SCOPED_TRACE(Describe(start) + ", " + std::to_string(workers) + " workers");
      ExpectSame(Sum(start, options, watchdog), alone);
    }
  }
}

// Sums with no grid: A = -1.0000001, whose Sum changes binade in every pass, from the longest
// run's start (no grid all along: the makers leave the additions out, and every third block is
// the adding thread's), and with C = 1E-4, whose Sum grows until a grid holds it (the makers sum
// again once a block of theirs shows the grid). Blocks short and long, so that the blocks that
// show whether a grid has come are many.
TEST(ParallelSum, SumsWithNoGrid) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  struct Run {
    float low, high, c;
  };
  for (const Run run : {Run{-16777216.0f, -16777216.0f + 300000, 0}, Run{1, 300000, 1e-4f}}) {
    SeriesVariables start;
    start.LowIndex = run.low;
    start.HighIndex = run.high;
    start.A = -1.0000001f;
    start.B = 1;
    start.C = run.c;
    const Outcome alone = Sum(start, SumOptions{}, watchdog);
    Counts counts;  // of all the runs below
    for (const int workers : {1, 2, 3}) {
      for (const int block_passes : {2048, 64}) {
        SumOptions options;
        options.workers = workers;
        options.parallel_passes = 0;
        options.block_passes = block_passes;
        options.counts = &counts;
        SCOPED_TRACE(Describe(start) + ", " + std::to_string(workers) + " workers, blocks of " +
                     std::to_string(block_passes));
        ExpectSame(Sum(start, options, watchdog), alone);
      }
    }
    SCOPED_TRACE(Describe(start));
    EXPECT_GT(counts.unsummed, 0) << "the makers never left the additions out";
    EXPECT_GT(counts.made_by_adder, counts.blocks / 8) << "the adding thread made too few blocks of its own";
    if (run.c != 0) {
      EXPECT_GT(counts.predicted + counts.by_pieces, 0) << "the makers never summed again";
    }
  }
}

// With no grid, every third block is the owner's whichever thread comes to it first, and the
// makers' blocks have no sums but those that look for a grid. A worker may begin before the
// pipeline's constructor returns, and claim blocks of the first ring as blocks with a grid before
// the owner says there is none: the blocks from the second ring on were all claimed after.
TEST(BlockPipeline, WithNoGridEveryThirdBlockIsTheOwners) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  SeriesVariables vars;
  vars.A = -1.0000001f;
  vars.B = 1;
  const Coefficients coefficients(vars);
  const PassIndices indices(-16777216.0f, arith::SingleUpperBound(0.0f));
  BlockPipeline::Settings settings;
  settings.workers = 3;
  settings.block_passes = 200;
  BlockPipeline pipeline(coefficients, indices, 0.0f, settings);
  pipeline.SumsHaveGrid(false);
  const std::int64_t ring = 4 * (settings.workers + 1), blocks = 600 + ring;
  int owners = 0, theirs = 0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    // The first blocks given time, so that the makers run ahead of the owner.
    if (b < 30) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    watchdog.Arm("block " + std::to_string(b) + " with no grid");
    const PassBlock* block = pipeline.Take(b);
    watchdog.Disarm();
    if (b < ring) {
      pipeline.Release(b, 0.0f);
      continue;
    }
    if (b % (BlockPipeline::kGridlessMakers + 1) == 0) {
      EXPECT_EQ(block, nullptr) << "block " << b << " was not left to the owner";
    }
    if (block != nullptr) {
      ++theirs;
      EXPECT_EQ(block->sums_made, b % 64 == 0) << "block " << b;
    } else {
      ++owners;
    }
    pipeline.Release(b, 0.0f);
  }
  EXPECT_GT(theirs, 0);
  EXPECT_GE(owners, 200);
  watchdog.Arm("stopping the BlockPipeline with no grid");
}

// An error in the parallel part leaves the state of the passes before it, as the one-thread loop
// does, and the workers are gone: the next run starts afresh.
TEST(ParallelSum, AnErrorMidwayLeavesTheStateBeforeTheFailingPass) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  SeriesVariables start;
  start.LowIndex = -20000;
  start.HighIndex = 3e38f;
  start.A = 1.01f;
  start.B = 1;
  const Outcome alone = Sum(start, SumOptions{}, watchdog);
  SumOptions options;
  options.workers = 4;
  options.sequential_passes = 100;
  options.parallel_passes = 0;
  const Outcome parallel = Sum(start, options, watchdog);
  ASSERT_TRUE(alone.ending);
  ASSERT_TRUE(parallel.ending);
  EXPECT_EQ(parallel.ending->site, alone.ending->site);
  EXPECT_EQ(parallel.sum, alone.sum);
  EXPECT_EQ(parallel.n, alone.n);
  EXPECT_GT(std::bit_cast<float>(alone.n), -20000.0f + 2048 * 3);  // deep inside the blocks
}

// The ring holds a bounded number of blocks: a block is made only in a slot whose block the
// owner has given back, and a slot whose block the owner made again (its maker late) only once
// that maker has given it up. The owner here holds some blocks long enough for every worker to
// run as far ahead as the ring lets it, and with `late` some makers stop before a block until the
// owner has made it again; the owner finds each block as it was when taken (a worker that ran a
// whole ring ahead, or a late maker still writing, would change it), and the Sum the blocks add
// up to is the one made pass by pass. (With late makers it holds them only a little: a block
// held long is no longer late when the owner comes to it.)
// For the late makers: the last block the owner has taken, the blocks it will take, and the
// ring's slots.
std::atomic<std::int64_t> owner_past{-1}, owner_takes{0}, ring_slots{0};
// The block whose maker stays late for a whole ring: held after it has begun until the owner
// waits for the block a ring later in the same slot, and then for ten times the owner's late
// limit, so that an owner that took that slot over (it is still the late maker's) would have done
// so: the maker would then write into the block made there next.
constexpr std::int64_t kLateByARing = 3;

void HoldBlocks(int workers, bool late, int block_passes, Watchdog& watchdog) {
  SeriesVariables vars;
  vars.A = 1.0000001f;
  vars.B = 1;
  const Coefficients coefficients(vars);
  const PassIndices indices(0.0f, arith::SingleUpperBound(3e38f));
  BlockPipeline::Settings settings;
  settings.workers = workers;
  settings.block_passes = block_passes;
  settings.owner_takes_free = false;  // every block made in its slot, as the ring's bounds are about
  settings.pause_when_late = false;   // the late makers here are late on purpose
  const std::int64_t blocks = (late ? 4 : 2) * 4 * (workers + 1);
  if (late) {
    settings.late_after_us = 2000;
    // A maker of every third block the owner will take stays late until the owner has gone past
    // it (or for 5 s): before it has begun the block (every other time) or after. One of them
    // stays late for a whole ring (kLateByARing).
    owner_past = -1;
    owner_takes = blocks;
    ring_slots = 4 * (workers + 1);
    settings.before_making = [](std::int64_t b, bool begun) {
      const bool late = b % 3 == 0 && begun == (b % 2 == 1) && b < owner_takes.load();
      const std::int64_t past = b == kLateByARing ? b + ring_slots.load() - 1 : b;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (late && owner_past.load() < past && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (late && b == kLateByARing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
  }
  BlockPipeline pipeline(coefficients, indices, 0.0f, settings);
  float sum = 0, want = 0, n = 0;
  int rescued = 0;
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::string what = "block " + std::to_string(b) + " with " + std::to_string(workers) + " workers" +
                             (late ? ", late makers" : "");
    watchdog.Arm("BlockPipeline::Next for " + what);
    const PassBlock& block = pipeline.Next(b);
    watchdog.Disarm();
    ASSERT_EQ(block.first_pass, b * block_passes) << what;
    ASSERT_EQ(block.count, block_passes) << what;
    const auto first = test::Bits(block.term[0]), last = test::Bits(block.term[block_passes - 1]);
    const std::uint32_t start = std::bit_cast<std::uint32_t>(block.sums.start);
    if (b % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(late ? 3 : 30));
    EXPECT_EQ(block.first_pass, b * block_passes) << what << ": a worker wrote into the block the owner holds";
    EXPECT_TRUE(test::Bits(block.term[0]) == first && test::Bits(block.term[block_passes - 1]) == last &&
                std::bit_cast<std::uint32_t>(block.sums.start) == start)
        << what << ": a worker wrote into the block the owner holds";
    ASSERT_EQ(AddStretch(block.sums, block.term, sum), block_passes) << what;
    for (int k = 0; k < block_passes; ++k, n = arith::StepSingle(n))
      want = FastSum(FastTerm(coefficients, n).value, want);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(sum), std::bit_cast<std::uint32_t>(want)) << what;
    rescued += pipeline.rescued(b);
    owner_past = b;
    pipeline.Release(b, sum);
  }
  // Late blocks made again, and the slots of the blocks given back given up, late makers' too.
  if (late) {
    EXPECT_GT(rescued, 2) << "the owner made too few late blocks again";
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (pipeline.SlotsHeldBefore(blocks) != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pipeline.SlotsHeldBefore(blocks), 0) << "a slot is held after its block was given back";
  watchdog.Arm("stopping the BlockPipeline with " + std::to_string(workers) + " workers");
}

TEST(BlockPipeline, NoWorkerWritesIntoTheBlockItsOwnerHolds) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  for (const int workers : {1, 3}) HoldBlocks(workers, false, PassBlock::kPasses, watchdog);
  watchdog.Disarm();
}

TEST(BlockPipeline, ALateMakerGivesItsSlotUp) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  // Blocks long enough for their makers to look in the middle whether they were taken over, and
  // too short for that (the maker finds it out at the end).
  for (const int workers : {1, 3}) {
    for (const int block_passes : {PassBlock::kPasses, 200}) HoldBlocks(workers, true, block_passes, watchdog);
  }
  watchdog.Disarm();
}

}  // namespace
}  // namespace torvek::summation
