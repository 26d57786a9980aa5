// Exhaustive check of the decimal conversion next to every positive single.
//
// For each positive finite single f (subnormals included) and for each midpoint between f and
// the next single up (the last one being the single overflow threshold), the exact decimal is
// the one a user could type; the scan keeps its first 18 significant digits and the scale. The
// program's conversion of that (N, e) must equal the exact rational model bit for bit, or both
// must report Overflow. Every 4096th case also goes through ScanNumber on the full exact decimal
// text, to tie the (N, e) shortcut to the scan.
//
// Usage: scan_midpoints [--threads N] [stride]  - every stride-th bit pattern (default 1: all of
// them), on N threads (default: every usable core). Prints the number of cases, the differences (the first few in
// full), how the midpoints fell, and the run time. Exit status 1 on any difference.
#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../model/number_scan_model.hpp"
#include "arith/extended.hpp"
#include "arith/ten_powers.hpp"
#include "number/number_scan.hpp"
#include "thread_count.hpp"

namespace {

using torvek::arith::DecimalToSingle;
using torvek::arith::kMaxDecimalScale;
using torvek::arith::kMinDecimalScale;
using torvek::number::ScanError;
using torvek::number::ScanNumber;

constexpr std::uint32_t kLastFinite = 0x7F7FFFFF;
constexpr std::uint64_t kChunk = 1 << 12;

struct Tally {
  std::uint64_t cases = 0;
  std::uint64_t differences = 0;
  std::uint64_t scanned = 0;        // cases also typed through ScanNumber
  std::uint64_t singlesBack = 0;    // singles that convert back to themselves
  std::uint64_t midpointsDown = 0;  // midpoints that give the single below
  std::uint64_t midpointsUp = 0;    // ... the single above
  std::uint64_t midpointsOverflow = 0;
};

std::mutex printLock;
int printed = 0;

void Report(const char* what, std::uint32_t bits, const std::string& detail) {
  std::lock_guard<std::mutex> lock(printLock);
  if (printed++ < 20) std::printf("DIFFERENCE %s of %08x: %s\n", what, bits, detail.c_str());
}

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Exact value of the single with bits b, as m * 2^q.
void Unpack(std::uint32_t b, mpz_class& m, long& q) {
  const std::uint32_t exponent = b >> 23, fraction = b & 0x7FFFFF;
  if (exponent == 0) {
    m = fraction;
    q = -149;
  } else {
    m = fraction | 0x800000u;
    q = static_cast<long>(exponent) - 150;
  }
}

// Checks the decimal of m * 2^q; returns the program's outcome.
torvek::model::Outcome CheckOne(const char* what, std::uint32_t bits, const mpz_class& m, long q, bool viaScan,
                                Tally& tally) {
  ++tally.cases;
  const mpq_class v = mpq_class(m) * torvek::model::PowerOfTwo(q);
  torvek::model::Digits18 d = torvek::model::FirstDigits(v);
  const long scale = std::clamp<long>(d.scale, kMinDecimalScale, kMaxDecimalScale);
  const torvek::model::Outcome want = torvek::model::ModelDecimal(false, d.n, static_cast<int>(scale));
  const auto got = DecimalToSingle(false, d.n.get_ui(), static_cast<int>(scale));
  const torvek::model::Outcome have{got.overflow, got.overflow ? 0u : Bits(got.value)};
  if (!(have == want)) {
    ++tally.differences;
    Report(what, bits,
           "N=" + d.n.get_str() + " e=" + std::to_string(scale) + " program " +
               (have.overflow ? "Overflow" : std::to_string(have.bits)) + " model " +
               (want.overflow ? "Overflow" : std::to_string(want.bits)));
  }
  if (viaScan) {
    ++tally.scanned;
    const torvek::model::ExactDecimal text = torvek::model::DyadicDecimal(m, q);
    const std::string line = "." + text.digits + "E" + std::to_string(text.exponent);
    const auto scan = ScanNumber(line, 0);
    const torvek::model::Outcome typed{scan.error == ScanError::Overflow,
                                       scan.error == ScanError::Overflow ? 0u : Bits(scan.value)};
    if (!(typed == want) || scan.end != line.size()) {
      ++tally.differences;
      Report(what, bits, "typed " + line + " differs");
    }
  }
  return want;
}

void Worker(std::atomic<std::uint64_t>& next, std::uint64_t count, std::uint64_t stride, Tally& tally) {
  mpz_class m;
  long q;
  for (;;) {
    const std::uint64_t first = next.fetch_add(kChunk);
    if (first >= count) return;
    const std::uint64_t last = std::min(count, first + kChunk);
    for (std::uint64_t i = first; i < last; ++i) {
      // Bit pattern b: the single b (b >= 1) and the midpoint between b and b + 1 (b >= 0).
      const std::uint32_t b = static_cast<std::uint32_t>(i * stride);
      const bool viaScan = (i & 4095) == 0;
      if (b >= 1) {
        Unpack(b, m, q);
        const auto o = CheckOne("single", b, m, q, viaScan, tally);
        if (!o.overflow && o.bits == b) ++tally.singlesBack;
      }
      // Midpoint (f + g) / 2 with g the next single (or 2^128 after the largest).
      // g - f is one quantum 2^q of f, also across a binade (0xFFFFFF * 2^q + 2^q = 2^24 * 2^q)
      // and from 0 (m = 0, q = -149), so the midpoint is (2m + 1) * 2^(q - 1).
      Unpack(b, m, q);
      m = 2 * m + 1;
      q -= 1;
      const auto o = CheckOne("midpoint", b, m, q, viaScan, tally);
      if (o.overflow) {
        ++tally.midpointsOverflow;
      } else if (o.bits == b) {
        ++tally.midpointsDown;
      } else if (o.bits == b + 1) {
        ++tally.midpointsUp;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = torvek::exhaustive::TakeThreadsOption(argc, argv);
  const std::uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  if (stride == 0 || threads == 0 || argc > 2) {
    std::fprintf(stderr, "usage: scan_midpoints [--threads N >= 1] [stride >= 1]\n");
    return 2;
  }
  const std::uint64_t count = kLastFinite / stride + 1;  // patterns 0, stride, 2*stride, ...

  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> next{0};
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(Worker, std::ref(next), count, stride, std::ref(tallies[t]));
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  Tally total;
  for (const Tally& t : tallies) {
    total.cases += t.cases;
    total.differences += t.differences;
    total.scanned += t.scanned;
    total.singlesBack += t.singlesBack;
    total.midpointsDown += t.midpointsDown;
    total.midpointsUp += t.midpointsUp;
    total.midpointsOverflow += t.midpointsOverflow;
  }
  std::printf("stride %llu, %u threads, %.1f s\n", static_cast<unsigned long long>(stride), threads, seconds);
  std::printf("cases %llu (typed through the scan: %llu), differences %llu\n",
              static_cast<unsigned long long>(total.cases), static_cast<unsigned long long>(total.scanned),
              static_cast<unsigned long long>(total.differences));
  std::printf("singles converted back to themselves: %llu\n", static_cast<unsigned long long>(total.singlesBack));
  std::printf("midpoints to the single below: %llu, above: %llu, Overflow: %llu\n",
              static_cast<unsigned long long>(total.midpointsDown), static_cast<unsigned long long>(total.midpointsUp),
              static_cast<unsigned long long>(total.midpointsOverflow));
  return total.differences == 0 ? 0 : 1;
}
