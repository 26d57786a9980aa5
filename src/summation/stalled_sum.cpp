// The stalled passes: one pass at a time near the edges of a binade, one jump across the passes
// in between. The names follow the lemma of binade_grid.hpp: the term t, the Sum S, the binade B
// of S + t, and u, the unit of the singles in B; a Sum "in units" is S / u.
#include "summation/stalled_sum.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "summation/binade_grid.hpp"
#include "summation/term.hpp"

namespace torvek::summation {
namespace {

using namespace arith;

// The Sums, in units of the grid of the binade B of S + t for one S, that keep S + t in B: those
// from `lowest` to `highest` (the lemma's test on m + floor(t / u), binade_grid.hpp). A Sum in
// units is read with B's sign taken as positive, as the grid reads every value.
struct SumBounds {
  BinadeGrid grid;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;

  // S / u for a Sum that keeps S + t in B; nullopt for any other Sum.
  std::optional<std::int64_t> UnitsWithin(float sum) const {
    const std::optional<std::int64_t> units = UnitsOf(sum, grid);
    if (!units || *units < lowest || *units > highest) return std::nullopt;
    return units;
  }
};

// The bounds for the binade of RN64(S + t), S = `sum`; nullopt outside the singles' binades, or
// for a term too large for any grid.
std::optional<SumBounds> BoundsAt(float sum, Extended term) {
  const std::optional<BinadeGrid> grid = GridAt(sum, term);
  if (!grid) return std::nullopt;
  const std::optional<TermInUnits> t = TermIn(*grid, term);
  if (!t) return std::nullopt;
  return SumBounds{*grid, grid->low - t->floor, grid->top - t->floor};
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
    const std::optional<SumBounds> bounds = before ? BoundsAt(last, term) : std::nullopt;
    if (bounds && bounds->UnitsWithin(*before)) {
      const std::optional<std::int64_t> last_units = bounds->UnitsWithin(last);
      const std::optional<std::int64_t> next_units = bounds->UnitsWithin(next);
      if (last_units && next_units && *next_units != *last_units) {  // (equal only for -0 and +0)
        // The passes j = 0, 1, ... from next whose Sum next + j * step stays within the bounds.
        const std::int64_t step = *next_units - *last_units;
        const std::int64_t staying = 1 + (step > 0 ? (bounds->highest - *next_units) / step
                                                   : (*next_units - bounds->lowest) / -step);
        const std::int64_t jump = std::min(staying, limit - passes);
        if (jump == 0) return;  // the passes' limit is reached
        const Extended increment = Subtract(FromSingle(next), FromSingle(last));
        // Exact: jump < 2^26 and the increment a multiple of u below 2^26 units, and every sum is
        // a single.
        before = StoreSingle(
            Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(jump - 1)), increment)));
        sum = StoreSingle(Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(jump)), increment)));
        passes += jump;
        continue;
      }
    }
    before = last;
  }
}

}  // namespace torvek::summation
