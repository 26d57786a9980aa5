// Long sweep of the software FYL2X and F2XM1 against correctly rounded MPFR references.
//
// For each function, SAMPLES random arguments drawn as the conformance test draws them (every
// exponent range, subnormals, near 1 and near 0.5, results near overflow and below the normal
// range, the program's singles), FYL2X with 16 values of y per prepared x. Counts:
//   (a) soft results that differ from the reference (must be 0: the exit status is 1 otherwise);
//   (b) x87 results that are not the correctly rounded one, and how many are off by more than
//       one unit in the last place (must be 0 too);
//   (c) arguments the soft fast path could not decide, left to the slow path.
// Usage: transcendental_sweep [--threads N] SAMPLES   (N: every usable core by default; 10^8
// samples: 16 s for F2XM1 and 97 s for FYL2X on 14 threads of the development machine).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../arith/soft_transcendental_reference.hpp"
#include "thread_count.hpp"
#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"

namespace {

using torvek::arith::soft::Extended;
namespace soft = torvek::arith::soft;
namespace ref = torvek::arith::soft::reference;

struct Counts {
  std::atomic<std::uint64_t> samples{0}, soft_wrong{0}, x87_off{0}, x87_far{0}, slow{0};
  std::mutex lock;
  std::vector<std::string> notes;
  void Note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    if (notes.size() < 20) notes.push_back(line);
  }
};

std::string Hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent, static_cast<unsigned long long>(x.significand));
  return text;
}

constexpr std::uint64_t kChunk = 4096;
constexpr int kYsPerX = 16;

void SweepFyl2x(Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, off = 0, far = 0, slow = 0;
    for (std::uint64_t i = start; i < end;) {
      const ref::Fyl2xArguments first = ref::RandomFyl2xArguments(rng);
      const soft::PreparedLog2 x(first.x);
      for (int k = 0; k < kYsPerX && i < end; ++k, ++i) {
        const Extended y = k == 0 ? first.y : ref::RandomFyl2xArguments(rng).y;
        const Extended expected = ref::ReferenceFyl2x(y, first.x);
        Extended fast;
        slow += !soft::detail::Fyl2xFast(y, x, &fast);
        const Extended got = soft::Fyl2x(y, x);
        soft::ClearFailureFlags();
        if (!(got == expected)) {
          ++wrong;
          c.Note("soft FYL2X " + Hex(y) + " * log2 " + Hex(first.x) + ": " + Hex(got) + ", exact " + Hex(expected));
        }
#if TORVEK_TEST_HAVE_X87
        const Extended x87 = ref::X87Fyl2x(y, first.x);
        if (!(x87 == expected)) {
          ++off;
          if (ref::UlpDistance(x87, expected) > 1) {
            ++far;
            c.Note("x87 FYL2X " + Hex(y) + " * log2 " + Hex(first.x) + ": " + Hex(x87) + ", exact " + Hex(expected));
          }
        }
#endif
      }
    }
    c.samples += end - start;
    c.soft_wrong += wrong;
    c.x87_off += off;
    c.x87_far += far;
    c.slow += slow;
  }
}

void SweepF2xm1(Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, off = 0, far = 0, slow = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      const Extended x = ref::RandomF2xm1Argument(rng);
      const Extended expected = ref::ReferenceF2xm1(x);
      Extended fast;
      slow += !soft::detail::F2xm1Fast(x, &fast);
      const Extended got = soft::F2xm1(x);
      if (!(got == expected)) {
        ++wrong;
        c.Note("soft F2XM1 " + Hex(x) + ": " + Hex(got) + ", exact " + Hex(expected));
      }
#if TORVEK_TEST_HAVE_X87
      const Extended x87 = ref::X87F2xm1(x);
      if (!(x87 == expected)) {
        ++off;
        if (ref::UlpDistance(x87, expected) > 1) {
          ++far;
          c.Note("x87 F2XM1 " + Hex(x) + ": " + Hex(x87) + ", exact " + Hex(expected));
        }
      }
#endif
    }
    c.samples += end - start;
    c.soft_wrong += wrong;
    c.x87_off += off;
    c.x87_far += far;
    c.slow += slow;
  }
}

bool Report(const char* name, Counts& c, double seconds) {
  const double n = static_cast<double>(c.samples.load());
  std::printf("%s: %llu arguments in %.0f s\n", name, static_cast<unsigned long long>(c.samples.load()), seconds);
  std::printf("  (a) soft results not correctly rounded: %llu\n", static_cast<unsigned long long>(c.soft_wrong.load()));
#if TORVEK_TEST_HAVE_X87
  std::printf("  (b) x87 results not correctly rounded:  %llu (%.4f %%), off by more than 1 ulp: %llu\n",
              static_cast<unsigned long long>(c.x87_off.load()), 100.0 * static_cast<double>(c.x87_off.load()) / n,
              static_cast<unsigned long long>(c.x87_far.load()));
#endif
  std::printf("  (c) soft fast path left to the slow path: %llu (%.2e)\n", static_cast<unsigned long long>(c.slow.load()),
              static_cast<double>(c.slow.load()) / n);
  for (const std::string& line : c.notes) std::printf("    %s\n", line.c_str());
  return c.soft_wrong == 0 && c.x87_far == 0;
}

template <typename Sweep>
bool Run(const char* name, Sweep sweep, int threads, std::uint64_t samples, unsigned seed) {
  Counts counts;
  std::atomic<std::uint64_t> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { sweep(counts, next, samples, seed + static_cast<unsigned>(t)); });
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool ok = Report(name, counts, seconds);
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = static_cast<int>(torvek::exhaustive::TakeThreadsOption(argc, argv));
  if (argc != 2 || threads == 0) {
    std::fprintf(stderr, "usage: %s [--threads N] SAMPLES\n", argv[0]);
    return 2;
  }
  const std::uint64_t samples = std::strtoull(argv[1], nullptr, 10);
  bool ok = Run("F2XM1", SweepF2xm1, threads, samples, 100);
  ok = Run("FYL2X", SweepFyl2x, threads, samples, 200) && ok;
  return ok ? 0 : 1;
}
