// Long sweep of the software backend's binary64 fast paths (arith/soft/binary64.hpp): F2XM1, the
// reciprocal and the power's 2^y, each variant this processor runs (split, and fused where the
// fused multiply-add is there), against correctly rounded references (for 2^y, an MPFR model of
// its steps, each rounded as its operation rounds).
//
// F2XM1: SAMPLES arguments, half drawn as the conformance test draws them (every exponent,
// subnormals, near 0.5, the table's range) and half with an exponent uniform over the binades the
// path takes (2^-128 to 0.5), against MPFR's correctly rounded 2^x - 1; the reciprocal: SAMPLES
// operands, a third of any exponent and the rest near 1 (the power's r), against the exact
// integer division (itself held to MPFR on one in 1,000); 2^y: SAMPLES exponents (SweepTwoToThe).
// Counts, for each variant:
//   (a) decided results that differ from the reference (must be 0: the exit status is 1 otherwise);
//   (b) arguments declined (left to the integer path), and the backend's own result (the binary64
//       path, then the integer one) differing from the reference (must be 0 too).
// Usage: binary64_sweep [--threads N] SAMPLES   (N: every usable core by default).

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
#include "arith/soft/basic.hpp"
#include "arith/soft/binary64.hpp"
#include "arith/soft/exp2.hpp"
#include "thread_count.hpp"

namespace {

using torvek::arith::soft::Extended;
namespace soft = torvek::arith::soft;
namespace ref = torvek::arith::soft::reference;

#if TORVEK_BINARY64_PATHS

struct Counts {
  std::atomic<std::uint64_t> samples{0}, wrong{0}, declined{0}, backend_wrong{0};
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

using Path = Extended (*)(Extended);

void SweepF2xm1(Path path, Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, declined = 0, backend_wrong = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      const Extended x = i % 2 == 0 ? ref::RandomF2xm1Argument(rng)
                                    : ref::RandomExtended(rng, false, soft::kBias - 128, soft::kBias - 2);
      const Extended expected = ref::ReferenceF2xm1(x);
      const Extended got = path(x);
      if (soft::detail::IsDeclined(got)) {
        ++declined;
      } else if (!(got == expected)) {
        ++wrong;
        c.Note("F2XM1 " + Hex(x) + ": " + Hex(got) + ", exact " + Hex(expected));
      }
      if (!(soft::F2xm1(x) == expected)) {
        ++backend_wrong;
        c.Note("backend F2XM1 " + Hex(x) + ": " + Hex(soft::F2xm1(x)) + ", exact " + Hex(expected));
      }
    }
    c.samples += end - start;
    c.wrong += wrong;
    c.declined += declined;
    c.backend_wrong += backend_wrong;
  }
}

void SweepReciprocal(Path path, Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
  mpfr_t v;
  mpfr_init2(v, 300);
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, declined = 0, backend_wrong = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      const bool negative = (rng() & 1) != 0;
      const Extended x = i % 3 == 0 ? ref::RandomExtended(rng, negative, 1, soft::kMaxBiasedExponent)
                                    : ref::RandomExtended(rng, negative, soft::kBias - 1, soft::kBias);
      const Extended expected = soft::Divide(soft::One(), x);
      if (i % 1000 == 0) {
        ref::SetExtended(v, x);
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
        if (!(ref::RoundToExtended(v) == expected)) {
          ++backend_wrong;
          c.Note("division 1 / " + Hex(x) + ": " + Hex(expected) + ", exact " + Hex(ref::RoundToExtended(v)));
        }
      }
      const Extended got = path(x);
      if (soft::detail::IsDeclined(got)) {
        ++declined;
      } else if (!(got == expected)) {
        ++wrong;
        c.Note("reciprocal 1 / " + Hex(x) + ": " + Hex(got) + ", exact " + Hex(expected));
      }
      if (!(soft::Reciprocal(x) == expected)) {
        ++backend_wrong;
        c.Note("backend reciprocal 1 / " + Hex(x));
      }
      soft::ClearFailureFlags();
    }
    c.samples += end - start;
    c.wrong += wrong;
    c.declined += declined;
    c.backend_wrong += backend_wrong;
  }
  mpfr_clear(v);
}

// 2^y, each decided result and the backend's own (with its flags) against the MPFR model of the
// steps; half the exponents of the power's shapes (RandomPowerExponent), half y = i + f with f
// uniform over the exponents F2XM1's path takes, of either sign, and i within the normal range's
// scalings.
void SweepTwoToThe(Path path, Counts& c, std::atomic<std::uint64_t>& next, std::uint64_t total, unsigned seed) {
  std::mt19937_64 rng(seed);
  for (;;) {
    const std::uint64_t start = next.fetch_add(kChunk);
    if (start >= total) break;
    const std::uint64_t end = std::min(total, start + kChunk);
    std::uint64_t wrong = 0, declined = 0, backend_wrong = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      Extended y;
      if (i % 2 == 0) {
        y = ref::RandomPowerExponent(rng);
      } else {
        const int shift = std::uniform_int_distribution<int>(0, 14)(rng);
        const long whole = std::uniform_int_distribution<long>(-16400, 16400)(rng) >> shift;
        y = ref::Sum(whole, ref::RandomExtended(rng, (rng() & 1) != 0, soft::kBias - 128, soft::kBias - 2));
      }
      bool overflow = false;
      const Extended expected = ref::ReferenceTwoToThe(y, &overflow);
      const Extended got = path(y);
      if (soft::detail::IsDeclined(got)) {
        ++declined;
      } else if (!(got == expected)) {
        ++wrong;
        c.Note("2^" + Hex(y) + ": " + Hex(got) + ", the steps " + Hex(expected));
      }
      soft::ClearFailureFlags();
      const Extended backend = soft::TwoToThe(y);
      const bool flag = (soft::FailureFlags() & soft::kOverflowFlag) != 0;
      soft::ClearFailureFlags();
      if (!(backend == expected) || flag != overflow) {
        ++backend_wrong;
        c.Note("backend 2^" + Hex(y) + ": " + Hex(backend) + ", the steps " + Hex(expected));
      }
    }
    c.samples += end - start;
    c.wrong += wrong;
    c.declined += declined;
    c.backend_wrong += backend_wrong;
  }
}

bool Run(const char* name, void (*sweep)(Path, Counts&, std::atomic<std::uint64_t>&, std::uint64_t, unsigned),
         Path path, int threads, std::uint64_t samples, unsigned seed) {
  Counts c;
  std::atomic<std::uint64_t> next{0};
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { sweep(path, c, next, samples, seed + static_cast<unsigned>(t)); });
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double n = static_cast<double>(c.samples.load());
  std::printf("%s: %llu arguments in %.0f s\n", name, static_cast<unsigned long long>(c.samples.load()), seconds);
  std::printf("  (a) decided results not correctly rounded: %llu\n", static_cast<unsigned long long>(c.wrong.load()));
  std::printf("  (b) declined: %llu (%.2e); the backend's results not correctly rounded: %llu\n",
              static_cast<unsigned long long>(c.declined.load()), static_cast<double>(c.declined.load()) / n,
              static_cast<unsigned long long>(c.backend_wrong.load()));
  for (const std::string& line : c.notes) std::printf("    %s\n", line.c_str());
  std::fflush(stdout);
  return c.wrong == 0 && c.backend_wrong == 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const int threads = static_cast<int>(torvek::exhaustive::TakeThreadsOption(argc, argv));
  if (argc != 2 || threads == 0) {
    std::fprintf(stderr, "usage: %s [--threads N] SAMPLES\n", argv[0]);
    return 2;
  }
#if TORVEK_BINARY64_PATHS
  const std::uint64_t samples = std::strtoull(argv[1], nullptr, 10);
  bool ok = Run("F2XM1, split", SweepF2xm1, soft::detail::F2xm1Binary64Split, threads, samples, 100);
  ok = Run("reciprocal, split", SweepReciprocal, soft::detail::ReciprocalBinary64Split, threads, samples, 200) && ok;
  ok = Run("2^y, split", SweepTwoToThe, soft::detail::TwoToTheBinary64Split, threads, samples, 500) && ok;
#if TORVEK_X86_FMA_DISPATCH
  const bool fused = soft::detail::ProcessorHasFma();
#else
  const bool fused = true;
#endif
  if (fused) {
    ok = Run("F2XM1, fused", SweepF2xm1, soft::detail::F2xm1Binary64Fused, threads, samples, 300) && ok;
    ok = Run("reciprocal, fused", SweepReciprocal, soft::detail::ReciprocalBinary64Fused, threads, samples, 400) && ok;
    ok = Run("2^y, fused", SweepTwoToThe, soft::detail::TwoToTheBinary64Fused, threads, samples, 600) && ok;
  }
  return ok ? 0 : 1;
#else
  std::printf("no binary64 fast paths on this target\n");
  return 0;
#endif
}
