// Long sweep of the correctly rounded FYL2X and F2XM1, the software backend's and (on x86) the x87
// backend's, against correctly rounded MPFR references, with the processor's own instructions
// measured beside them.
//
// For each function, SAMPLES random arguments drawn as the conformance test draws them (every
// exponent range, subnormals, near 1 and near 0.5, results near overflow and below the normal
// range, the program's singles), FYL2X with 16 values of y per prepared x, and for FYL2X as many
// again with x and y both singles (the program's own arguments, the x87 fast path's). Counts:
//   (a) soft results that differ from the reference (must be 0: the exit status is 1 otherwise);
//   (b) the processor's FYL2X and F2XM1 results that are not the correctly rounded one, and how
//       many are off by more than one unit in the last place (must be 0 too);
//   (c) arguments the soft fast path could not decide, left to the slow path;
//   (d) x87 correctly rounded results that differ from the reference (must be 0);
//   (e) arguments the x87 fast path takes, and of those the ones its rounding test leaves to the
//       slow path.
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
#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"
#include "thread_count.hpp"
#if TORVEK_TEST_HAVE_X87
#include "arith/x87/correct_transcendentals.hpp"
#endif

namespace {

using torvek::arith::soft::Extended;
namespace soft = torvek::arith::soft;
namespace ref = torvek::arith::soft::reference;

struct Counts {
  std::atomic<std::uint64_t> samples{0}, soft_wrong{0}, x87_off{0}, x87_far{0}, slow{0}, correct_wrong{0},
      correct_taken{0}, correct_slow{0};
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

// A finite single of either sign, widened (positive and nonzero when `base`).
Extended RandomSingle(std::mt19937_64& rng, bool base) {
  std::uint32_t bits;
  do bits = static_cast<std::uint32_t>(rng()) & (base ? 0x7FFFFFFFu : ~0u);
  while (((bits >> 23) & 0xFF) == 0xFF || (base && bits == 0));
  return ref::WidenSingle(bits);
}

// FYL2X on arguments drawn as the conformance test draws them, or (`singles`) on x and y both
// singles.
template <bool singles>
void SweepFyl2x(Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
#if TORVEK_TEST_HAVE_X87
  torvek::arith::x87::EstablishRunSettings();
#endif
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, off = 0, far = 0, slow = 0, correct_wrong = 0, correct_taken = 0, correct_slow = 0;
    for (std::uint64_t i = start; i < end;) {
      const ref::Fyl2xArguments first = singles ? ref::Fyl2xArguments{RandomSingle(rng, false), RandomSingle(rng, true)}
                                                : ref::RandomFyl2xArguments(rng);
      const soft::PreparedLog2 x(first.x);
#if TORVEK_TEST_HAVE_X87
      namespace x87 = torvek::arith::x87;
      const x87::CorrectPreparedLog2 x87_x(x87::FromBits(first.x));
#endif
      for (int k = 0; k < kYsPerX && i < end; ++k, ++i) {
        const Extended y = k == 0 ? first.y : singles ? RandomSingle(rng, false) : ref::RandomFyl2xArguments(rng).y;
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
        x87::Extended fast_result;
        if (x87::detail::Fyl2xApproximation(x87::FromBits(y), x87_x).kappa != nullptr) {
          ++correct_taken;
          correct_slow += !x87::detail::Fyl2xFast(x87::FromBits(y), x87_x, &fast_result);
        }
        const Extended correct = x87::ToBits(x87::CorrectFyl2x(x87::FromBits(y), x87_x));
        x87::ClearFailureFlags();
        if (!(correct == expected)) {
          ++correct_wrong;
          c.Note("x87 correct FYL2X " + Hex(y) + " * log2 " + Hex(first.x) + ": " + Hex(correct) + ", exact " +
                 Hex(expected));
        }
#endif
      }
    }
    c.samples += end - start;
    c.soft_wrong += wrong;
    c.x87_off += off;
    c.x87_far += far;
    c.slow += slow;
    c.correct_wrong += correct_wrong;
    c.correct_taken += correct_taken;
    c.correct_slow += correct_slow;
  }
}

void SweepF2xm1(Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
#if TORVEK_TEST_HAVE_X87
  namespace x87 = torvek::arith::x87;
  x87::EstablishRunSettings();
#endif
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, off = 0, far = 0, slow = 0, correct_wrong = 0, correct_taken = 0, correct_slow = 0;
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
      x87::Extended fast_result;
      if (x87::detail::F2xm1Approximation(x87::FromBits(x)).kappa != nullptr) {
        ++correct_taken;
        correct_slow += !x87::detail::F2xm1Fast(x87::FromBits(x), &fast_result);
      }
      const Extended correct = x87::ToBits(x87::CorrectF2xm1(x87::FromBits(x)));
      if (!(correct == expected)) {
        ++correct_wrong;
        c.Note("x87 correct F2XM1 " + Hex(x) + ": " + Hex(correct) + ", exact " + Hex(expected));
      }
#endif
    }
    c.samples += end - start;
    c.soft_wrong += wrong;
    c.x87_off += off;
    c.x87_far += far;
    c.slow += slow;
    c.correct_wrong += correct_wrong;
    c.correct_taken += correct_taken;
    c.correct_slow += correct_slow;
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
  std::printf("  (c) soft fast path left to the slow path: %llu (%.2e)\n",
              static_cast<unsigned long long>(c.slow.load()), static_cast<double>(c.slow.load()) / n);
#if TORVEK_TEST_HAVE_X87
  std::printf("  (d) x87 correct results not correctly rounded: %llu\n",
              static_cast<unsigned long long>(c.correct_wrong.load()));
  std::printf("  (e) x87 correct fast path: takes %llu, of them left to the slow path %llu (%.2e)\n",
              static_cast<unsigned long long>(c.correct_taken.load()),
              static_cast<unsigned long long>(c.correct_slow.load()),
              static_cast<double>(c.correct_slow.load()) /
                  static_cast<double>(std::max<std::uint64_t>(1, c.correct_taken.load())));
#endif
  for (const std::string& line : c.notes) std::printf("    %s\n", line.c_str());
  return c.soft_wrong == 0 && c.x87_far == 0 && c.correct_wrong == 0;
}

template <typename Sweep>
bool Run(const char* name, Sweep sweep, int threads, std::uint64_t samples, unsigned seed) {
  Counts counts;
  std::atomic<std::uint64_t> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { sweep(counts, next, samples, seed + static_cast<unsigned>(t)); });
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
  ok = Run("FYL2X", SweepFyl2x<false>, threads, samples, 200) && ok;
  ok = Run("FYL2X of singles", SweepFyl2x<true>, threads, samples, 300) && ok;
  return ok ? 0 : 1;
}
