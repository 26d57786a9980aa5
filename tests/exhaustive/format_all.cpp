// Exhaustive check of FormatSingle: every finite bit pattern against the exact GMP reference.
//
// For each finite magnitude (sign bit clear, 0 to 0x7F7FFFFF) the reference formats the value
// once; FormatSingle must give exactly that text for the pattern and, with "-" in the sign
// position (a blank for zero), for the pattern with the sign bit set. That covers all
// 2 * 0x7F800000 = 4278190080 finite patterns. It also counts, over the magnitudes:
//   - exact halves at the 16th digit (the exact decimal has 17 digits, the last a 5), and those
//     where rounding them up instead of to even would change the text;
//   - values where rounding the exact value once to 7 digits, half up, would print differently
//     from rounding to 16 digits first.
// Usage: format_all [--threads N] [stride]  (stride 1, the default, checks everything; a larger
// stride samples). N threads share the patterns; the default is every usable core.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../unit/format_single_reference.hpp"
#include "number/format_single.hpp"
#include "thread_count.hpp"

namespace {

constexpr std::uint64_t kLastFinite = 0x7F7FFFFF;
constexpr std::uint64_t kBlock = 1 << 16;

struct Totals {
  std::atomic<std::uint64_t> compared{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> ties{0};
  std::atomic<std::uint64_t> tieRuleMatters{0};
  std::atomic<std::uint64_t> doubleRoundingShows{0};
  std::mutex reportLock;
  std::vector<std::string> notes;  // the first few mismatches and curiosities, for the report
};

void Note(Totals& totals, const std::string& line) {
  std::lock_guard<std::mutex> lock(totals.reportLock);
  if (totals.notes.size() < 40) totals.notes.push_back(line);
}

std::string Hex(std::uint32_t bits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", bits);
  return buffer;
}

void Work(Totals& totals, std::atomic<std::uint64_t>& next, std::uint64_t stride) {
  torvek::test::FormatReference reference;
  std::uint64_t compared = 0, mismatches = 0, ties = 0, tieMatters = 0, doubleRounding = 0;
  for (;;) {
    const std::uint64_t start = next.fetch_add(kBlock);
    if (start > kLastFinite) break;
    const std::uint64_t end = std::min(start + kBlock, kLastFinite + 1);
    for (std::uint64_t b = start; b < end; ++b) {
      if (b % stride != 0) continue;
      const auto bits = static_cast<std::uint32_t>(b);
      const torvek::test::ReferenceResult want = reference.Format(std::bit_cast<float>(bits));
      std::string negativeWant = want.text;
      if (bits != 0) negativeWant[0] = '-';

      const auto positive = torvek::number::FormatSingle(std::bit_cast<float>(bits));
      const auto negative = torvek::number::FormatSingle(std::bit_cast<float>(bits | 0x80000000u));
      compared += 2;
      if (positive.view() != want.text) {
        ++mismatches;
        Note(totals,
             "MISMATCH " + Hex(bits) + ": \"" + std::string(positive.view()) + "\" reference \"" + want.text + "\"");
      }
      if (negative.view() != negativeWant) {
        ++mismatches;
        Note(totals, "MISMATCH " + Hex(bits | 0x80000000u) + ": \"" + std::string(negative.view()) + "\" reference \"" +
                         negativeWant + "\"");
      }
      if (want.tieAt16) ++ties;
      if (want.tieRuleMatters) {
        ++tieMatters;
        Note(totals, "tie rule matters " + Hex(bits) + ": \"" + want.text + "\"");
      }
      if (want.doubleRoundingShows) {
        ++doubleRounding;
        Note(totals, "double rounding shows " + Hex(bits) + ": \"" + want.text + "\"");
      }
    }
  }
  totals.compared += compared;
  totals.mismatches += mismatches;
  totals.ties += ties;
  totals.tieRuleMatters += tieMatters;
  totals.doubleRoundingShows += doubleRounding;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = torvek::exhaustive::TakeThreadsOption(argc, argv);
  const std::uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  if (stride == 0 || threads == 0 || argc > 2) {
    std::fprintf(stderr, "usage: format_all [--threads N >= 1] [stride >= 1]\n");
    return 2;
  }
  const auto began = std::chrono::steady_clock::now();

  Totals totals;
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back(Work, std::ref(totals), std::ref(next), stride);
  }
  for (std::thread& t : pool) t.join();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (const std::string& line : totals.notes) std::printf("%s\n", line.c_str());
  std::printf("stride %llu, %u threads, %.1f s\n", static_cast<unsigned long long>(stride), threads, seconds);
  std::printf("finite patterns compared: %llu\n", static_cast<unsigned long long>(totals.compared.load()));
  std::printf("mismatches: %llu\n", static_cast<unsigned long long>(totals.mismatches.load()));
  std::printf(
      "magnitudes with an exact half at the 16th digit: %llu, of which the tie rule "
      "changes the text: %llu\n",
      static_cast<unsigned long long>(totals.ties.load()),
      static_cast<unsigned long long>(totals.tieRuleMatters.load()));
  std::printf("magnitudes where one rounding to 7 digits would print differently: %llu\n",
              static_cast<unsigned long long>(totals.doubleRoundingShows.load()));
  return totals.mismatches.load() == 0 ? 0 : 1;
}
