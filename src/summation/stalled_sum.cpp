// The stalled passes: one pass at a time near the edges of a binade, one jump across the passes
// in between. The names follow the proof in stalled_sum.hpp: the term t, the Sum S, the binade B
// of S + t with its exponent E, and u, the unit of the singles in B; a Sum "in units" is S / u.
#include "summation/stalled_sum.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "summation/term.hpp"

namespace torvek::summation {
namespace {

using namespace arith;

// The binade B of S + t for one S, and the Sums, in units u of the singles in B, that certainly
// keep S + t in B: those from `lowest` to `highest` (a bound that is not certain excludes).
struct SumBinade {
  int log2_unit = 0;  // u = 2^log2_unit
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
};

// floor(t / u), u = 2^log2_unit; nullopt when |t| is 2^40 units or more, too large to matter: t
// alone then leaves any binade of S + t.
std::optional<std::int64_t> TermFloorInUnits(Extended term, int log2_unit) {
  const ExtendedBits bits = ToBits(term);
  const bool negative = (bits.sign_exponent & 0x8000) != 0;
  const int field = bits.sign_exponent & 0x7FFF;
  // |t| = significand * 2^shift units.
  const int shift = (field == 0 ? 1 : field) - kExtendedBias - 63 - log2_unit;
  std::uint64_t whole;
  bool fraction;
  if (shift >= 0) {
    if (bits.significand != 0) return std::nullopt;  // at least 2^63 units
    whole = 0;
    fraction = false;
  } else if (shift <= -64) {
    whole = 0;
    fraction = bits.significand != 0;
  } else {
    whole = bits.significand >> -shift;
    fraction = (bits.significand & ((std::uint64_t{1} << -shift) - 1)) != 0;
  }
  if (whole >= (std::uint64_t{1} << 40)) return std::nullopt;
  const auto units = static_cast<std::int64_t>(whole);
  return negative ? -units - (fraction ? 1 : 0) : units;
}

// The binade of RN64(S + t), for S = `sum`; nullopt outside the binades the shortcut takes (the
// singles' range, its top binade left out).
std::optional<SumBinade> SumBinadeOf(float sum, Extended term) {
  const ExtendedBits sum_bits = ToBits(Add(FromSingle(sum), term));
  const int field = sum_bits.sign_exponent & 0x7FFF;
  if (field == 0 || field == 0x7FFF) return std::nullopt;
  const int exponent = field - kExtendedBias;  // E
  if (exponent < -149 || exponent > 126) return std::nullopt;
  SumBinade binade;
  binade.log2_unit = std::max(exponent - 23, -149);
  const std::optional<std::int64_t> term_floor = TermFloorInUnits(term, binade.log2_unit);
  if (!term_floor) return std::nullopt;
  // B's magnitudes in units: from `low` up to, not including, `high`.
  const std::int64_t low = std::int64_t{1} << (exponent - binade.log2_unit), high = 2 * low;
  // For m + t / u with floor(t / u) <= t / u < floor(t / u) + 1: a positive B needs
  // low <= m + t / u < high, certain when m + floor(t / u) >= low and m + floor(t / u) + 1 <= high;
  // a negative B needs -high < m + t / u <= -low, certain when m + floor(t / u) > -high and
  // m + floor(t / u) + 1 <= -low.
  if ((sum_bits.sign_exponent & 0x8000) == 0) {
    binade.lowest = low - *term_floor;
    binade.highest = high - *term_floor - 1;
  } else {
    binade.lowest = -high - *term_floor + 1;
    binade.highest = -low - *term_floor - 1;
  }
  return binade;
}

// S / u, u = 2^log2_unit, when S is a multiple of u (and not absurdly far beyond it); nullopt
// otherwise.
std::optional<std::int64_t> SumInUnits(float sum, int log2_unit) {
  const std::uint32_t bits = arith::BitCast<std::uint32_t>(sum);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::int64_t significand = field == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  const int scale = field == 0 ? -149 : field - 150;  // |S| = significand * 2^scale
  std::int64_t units;
  if (scale >= log2_unit) {
    if (scale - log2_unit > 30) return std::nullopt;
    units = significand << (scale - log2_unit);
  } else {
    const int dropped = log2_unit - scale;  // low bits of the significand below u
    if (dropped > 24) {
      if (significand != 0) return std::nullopt;
      units = 0;
    } else {
      if ((significand & ((std::int64_t{1} << dropped) - 1)) != 0) return std::nullopt;
      units = significand >> dropped;
    }
  }
  return (bits >> 31) ? -units : units;
}

// S / u for a Sum that certainly keeps S + t in the binade; nullopt for any other Sum.
std::optional<std::int64_t> UnitsInBinade(const SumBinade& binade, float sum) {
  const std::optional<std::int64_t> units = SumInUnits(sum, binade.log2_unit);
  if (!units || *units < binade.lowest || *units > binade.highest) return std::nullopt;
  return units;
}

}  // namespace

void AddStalledTermPassByPass(Extended term, float& sum, std::int64_t& passes, std::int64_t limit) {
  while (passes < limit) {
    const float next = CheckedSum(term, sum);
    if (SameSingle(next, sum)) return;
    sum = next;
    ++passes;
  }
}

void AddStalledTerm(Extended term, float& sum, std::int64_t& passes, std::int64_t limit) {
  // The Sum before the last pass, once there is a last pass.
  std::optional<float> before;
  while (passes < limit) {
    const float next = CheckedSum(term, sum);
    if (SameSingle(next, sum)) return;
    const float last = sum;
    sum = next;
    ++passes;
    // The last two passes, before -> last -> next, both in one binade: from next on every pass
    // adds the same increment while S + t stays in it, so Sum jumps over those passes at once.
    const std::optional<SumBinade> binade = before ? SumBinadeOf(last, term) : std::nullopt;
    if (binade && UnitsInBinade(*binade, *before)) {
      const std::optional<std::int64_t> last_units = UnitsInBinade(*binade, last);
      const std::optional<std::int64_t> next_units = UnitsInBinade(*binade, next);
      if (last_units && next_units && *next_units != *last_units) {  // (equal only for -0 and +0)
        // The passes j = 0, 1, ... from next whose Sum next + j * step stays within the bounds.
        const std::int64_t step = *next_units - *last_units;
        const std::int64_t staying =
            1 + (step > 0 ? (binade->highest - *next_units) / step : (*next_units - binade->lowest) / -step);
        const std::int64_t jump = std::min(staying, limit - passes);
        if (jump == 0) return;  // the passes' limit is reached
        const Extended increment = Subtract(FromSingle(next), FromSingle(last));
        // Exact: jump < 2^26 and the increment a multiple of u below 2^26 units, and every sum is
        // a single.
        before = StoreSingle(Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(jump - 1)), increment)));
        sum = StoreSingle(Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(jump)), increment)));
        passes += jump;
        continue;
      }
    }
    before = last;
  }
}

}  // namespace torvek::summation
