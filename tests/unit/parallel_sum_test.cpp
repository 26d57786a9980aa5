// The summation with worker threads against the summation in one thread, on random runs: the
// same Sum, the same index and the same error at the same operation, bit for bit. The runs
// reach the parallel part early (few passes in the calling thread first) and cover bases of
// both signs, fractional bounds, overflows at random passes in the middle of blocks, errors in
// the first pass, and stalled indices. The term pipeline's ring on its own: no worker writes into
// the block its owner holds. A hang (a wait for a block that never comes) ends the test program
// within seconds with a message that names the run.
#include "series/summation.hpp"

#include <gtest/gtest.h>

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
#include "series/term_pipeline.hpp"

namespace torvek::series::summation {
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
        std::fprintf(stderr, "HANG: %s has not finished after %d s: the term pipeline waits for a block that never "
                     "comes (the ring's bound, the index token or a wake-up)\n", what_.c_str(), seconds_);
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
  char text[160];
  std::snprintf(text, sizeof text, "bounds %.9g..%.9g A=%.9g B=%.9g C=%.9g", double(v.LowIndex), double(v.HighIndex),
                double(v.A), double(v.B), double(v.C));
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

class RandomRuns {
 public:
  explicit RandomRuns(std::uint64_t seed) : rng_(seed) {}

  SeriesVariables Next() {
    SeriesVariables v;
    const int kind = Int(0, 9);
    v.LowIndex = static_cast<float>(Int(-30000, 30000) + (Chance(30) ? Uniform(0, 1) : 0));
    v.HighIndex = v.LowIndex + static_cast<float>(Uniform(0, 40000));
    v.A = static_cast<float>((Chance(30) ? -1 : 1) * std::exp(Uniform(-0.01, 0.01)));
    v.B = static_cast<float>(std::exp(Uniform(-50, 50)) * (Chance(20) ? -1 : 1));
    v.C = static_cast<float>(Uniform(-10, 10));
    if (kind == 0) {  // an overflow at a random pass: the power grows to the store's limit
      v.A = static_cast<float>(1 + Uniform(0.001, 0.05));
      v.LowIndex = static_cast<float>(Int(-5000, 0));
      v.HighIndex = 3e38f;
      v.B = static_cast<float>(std::exp(Uniform(-20, 20)));
    } else if (kind == 1) {  // a stalled index after a few thousand passes
      v.LowIndex = static_cast<float>(16777216 - Int(1, 9000));
      v.HighIndex = 3e38f;
      // Terms that shrink: Sum stops soon after the index. (A = 1 would add the same term about
      // 2^24 times more before Sum stops.)
      v.A = static_cast<float>(Uniform(0.9995, 0.99999));
      v.B = static_cast<float>(std::exp(Uniform(-30, 5)));
      v.C = 0;
    } else if (kind == 2) {  // error 5 in the first pass: a negative base, a fractional index
      v.A = -2;
      v.LowIndex = 0.5f;
    } else if (kind == 3) {  // a zero base: 0^0 on the way, 0^negative in the first pass
      v.A = 0;
    } else if (kind == 4) {  // tiny terms: subnormal sums
      v.B = 1e-45f;
      v.C = 0;
    }
    return v;
  }

 private:
  bool Chance(double percent) { return std::uniform_real_distribution<double>(0, 100)(rng_) < percent; }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64 rng_;
};

TEST(ParallelSum, EqualsTheOneThreadLoopOnRandomRuns) {
  arith::EstablishRunSettings();
  Watchdog watchdog;
  RandomRuns runs(20261223);
  int errors = 0, stalls = 0;
  for (int i = 0; i < 120; ++i) {
    const SeriesVariables start = runs.Next();
    const Outcome alone = Sum(start, SumOptions{}, watchdog);
    for (const int workers : {1, 3}) {
      SumOptions options;
      options.workers = workers;
      options.sequential_passes = i % 3 == 0 ? 0 : 37 * i;
      const Outcome parallel = Sum(start, options, watchdog);
      SCOPED_TRACE(Describe(start) + ", " + std::to_string(workers) + " workers");
      ASSERT_EQ(parallel.ending.has_value(), alone.ending.has_value());
      if (alone.ending) {
        EXPECT_EQ(parallel.ending->number, alone.ending->number);
        EXPECT_EQ(parallel.ending->site, alone.ending->site);
      }
      EXPECT_EQ(parallel.sum, alone.sum);
      EXPECT_EQ(parallel.n, alone.n);
    }
    errors += alone.ending.has_value();
    stalls += !alone.ending && std::bit_cast<float>(alone.n) >= 16777216.0f;
  }
  // Both kinds of end, and stalls, are in the sample.
  EXPECT_GT(errors, 10);
  EXPECT_LT(errors, 110);
  EXPECT_GT(stalls, 3);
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
  const Outcome parallel = Sum(start, options, watchdog);
  ASSERT_TRUE(alone.ending);
  ASSERT_TRUE(parallel.ending);
  EXPECT_EQ(parallel.ending->site, alone.ending->site);
  EXPECT_EQ(parallel.sum, alone.sum);
  EXPECT_EQ(parallel.n, alone.n);
  EXPECT_GT(std::bit_cast<float>(alone.n), -20000.0f + 4096 * 3);  // deep inside the blocks
}

// The ring holds a bounded number of blocks: a worker takes a slot only once the owner has given
// back the block that held it. The owner here holds some blocks long enough for every worker to
// run as far ahead as the ring lets it, then finds each block as it was when taken: a worker
// that ran a whole ring ahead would have written the next round's indices into it.
TEST(TermPipeline, NoWorkerWritesIntoTheBlockItsOwnerHolds) {
  SeriesVariables vars;
  vars.A = 1.0000001f;
  vars.B = 1;
  const Coefficients coefficients(vars);
  Watchdog watchdog;
  for (const int workers : {1, 3}) {
    TermPipeline pipeline(coefficients, 0.0f, arith::SingleUpperBound(3e38f), workers);
    float expected_first = 0.0f;
    for (int sequence = 0; sequence < 4 * (2 * workers + 2); ++sequence) {
      const std::string what = "block " + std::to_string(sequence) + " with " + std::to_string(workers) + " workers";
      watchdog.Arm("TermPipeline::Next for " + what);
      const TermBlock* block = pipeline.Next();
      watchdog.Disarm();
      ASSERT_NE(block, nullptr) << what;
      ASSERT_EQ(block->count, TermBlock::kPasses) << what;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(block->n[0]), std::bit_cast<std::uint32_t>(expected_first)) << what;
      const float last = block->n[TermBlock::kPasses - 1], after = block->n_after;
      if (sequence % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(block->n[0]), std::bit_cast<std::uint32_t>(expected_first))
          << what << ": a worker wrote into the block the owner holds";
      EXPECT_EQ(std::bit_cast<std::uint32_t>(block->n[TermBlock::kPasses - 1]), std::bit_cast<std::uint32_t>(last))
          << what << ": a worker wrote into the block the owner holds";
      expected_first = after;
      pipeline.Release();
    }
    watchdog.Arm("stopping the TermPipeline with " + std::to_string(workers) + " workers");
  }
  watchdog.Disarm();
}

}  // namespace
}  // namespace torvek::series::summation
