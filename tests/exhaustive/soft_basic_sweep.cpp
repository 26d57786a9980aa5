// The long run of the software backend's basic operations against the x87: every operation of
// tests/arith/soft_basic_cases.hpp on `samples` operand sets each (default 10^8), spread over
// N threads (default: every usable core), each with its own seed and the run's x87 settings.
//
//   soft_basic_sweep [--threads N] [samples]
//
// Prints one line per operation: the operand sets compared, the differences and the time; the
// first differences found are printed in full. Exit status 1 when any operation differs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../arith/soft_basic_cases.hpp"
#include "thread_count.hpp"

namespace cases = torvek::arith::soft_basic_cases;

int main(int argc, char** argv) {
#if !TORVEK_SOFT_BASIC_X87
  (void)argc, (void)argv;
  std::fprintf(stderr, "the sweep compares with the x87: build it for x86-64\n");
  return 2;
#else
  const unsigned threads = torvek::exhaustive::TakeThreadsOption(argc, argv);
  const unsigned long long samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000'000ull;
  if (threads == 0 || samples == 0 || argc > 2) {
    std::fprintf(stderr, "usage: %s [--threads N] [samples per operation]\n", argv[0]);
    return 2;
  }
  std::printf("%u threads, %llu operand sets per operation\n", threads, samples);
  bool any = false;
  const auto all_start = std::chrono::steady_clock::now();
  for (std::size_t op = 0; op < cases::Cases().size(); ++op) {
    const cases::OperationCase& c = cases::Cases()[op];
    std::atomic<unsigned long long> differences{0};
    std::mutex print;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        torvek::arith::x87_reference::UseRunSettings();  // the control word is each thread's own
        cases::Rng rng(0xC0FFEE00u + op * 7919u + t * 104729u);
        const unsigned long long share = samples / threads + (t < samples % threads ? 1 : 0);
        std::string why;
        for (unsigned long long k = 0; k < share; ++k) {
          if (!cases::Check(c, rng, &why) && differences.fetch_add(1) < 10) {
            std::lock_guard<std::mutex> lock(print);
            std::printf("  %s differs: %s\n", c.name, why.c_str());
          }
        }
      });
    }
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s %llu compared, %llu different, %.1f s\n", c.name, samples, differences.load(), seconds);
    std::fflush(stdout);
    any = any || differences.load() != 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - all_start).count();
  std::printf("total %.1f s: %s\n", seconds, any ? "DIFFERENCES FOUND" : "no difference");
  return any ? 1 : 0;
#endif
}
