// The grid sums: the runs of passes in one binade's grid (binade_grid.hpp) and the exact runs,
// the walk that sums a stretch piece by piece, and the check that applies a piece to the true Sum.
#include "summation/grid_sum.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "summation/term.hpp"

namespace torvek::summation {
namespace {

using namespace arith;

// Grid passes from `from` while the test holds for m, the start's own parity: the header's 1.
//
// The increment is decided by the term's fraction of a unit f (TermIn's, 64 bits). d = RN_g(t)
// rounds the fraction to a multiple of g, which is 2^(64 - w) in f, so half of g is
// 2^(63 - w) = 2^(E - q) = lo, the grid's `low`. The fraction of d is a half
// (a tie of the store) exactly when f is within half of g of 2^63, both ends included: at either
// end RN_g has a tie and goes to 2^63, an even multiple of g. Bits lost below f cannot move f out
// of that window: they are lost only where |t| < u / 2, so f < 2^63, and there they only bring it
// nearer. Above the window the fraction of d is more than a half, or d reached the next whole
// unit: the increment is a + 1 either way; below it, a. So |k| is a, plus 1 above the window,
// plus the parity of m + a at a tie: no carry to follow. A term of 2^28 units or more ends the
// run (TermIn takes none: x stays in B with it only for a Sum far outside B).
//
// The run for the other parity is the own run until the first tie; there the two take the
// other one of a and a + 1 (so they differ by one unit, `split`), and both have an even m after
// it, so from then on they make the same increments: the other run is the own run plus `split`
// from the first tie on. Its least and greatest X are bounded by those of the own run up to the
// tie and those of the whole own run plus `split` (a bound at most one unit stricter than its
// own: a check that holds for it holds for the run). Returns the passes made into `piece`; m is
// the Sum after them in units of u.
int GridRun(const Extended* terms, int from, int count, const BinadeGrid& grid, std::int64_t& m, GridPiece& piece) {
  // The window of f that makes a tie of the store: 2^63 -+ half of g.
  const std::uint64_t half = std::uint64_t{1} << 63, half_g = static_cast<std::uint64_t>(grid.low);
  const std::uint64_t tie_low = half - half_g, tie_high = half + half_g;
  const std::int64_t m0 = m, low = m0 - grid.low;
  const std::uint64_t span = static_cast<std::uint64_t>(grid.top - grid.low);
  std::int64_t M = 0;  // the own run's increments so far
  std::int64_t least = INT64_MAX, most = INT64_MIN;
  std::int64_t split = 0, least_before = 0, most_before = 0;  // at the first tie
  bool tied = false;
  int j = from;
  for (; j < count; ++j) {
    const std::optional<TermInUnits> t = TermIn(grid, terms[j]);
    if (!t) break;
    const bool negative = t->negative;
    const std::uint64_t a = t->whole, f = t->fraction;
    const std::int64_t X = M + t->floor;                    // M + floor(t / u)
    if (static_cast<std::uint64_t>(low + X) > span) break;  // m0 + X outside [grid.low, grid.top]
    least = std::min(least, X);
    most = std::max(most, X);
    std::int64_t k = static_cast<std::int64_t>(a) + (f > tie_high ? 1 : 0);
    if (__builtin_expect(f >= tie_low && f <= tie_high, 0)) {  // a tie: the even one of m + a, m + a + 1
      const std::int64_t odd = (m0 + M + static_cast<std::int64_t>(a)) & 1;
      k += odd;
      if (!tied) {  // the other run takes a + (1 - odd) here
        tied = true;
        split = negative ? 2 * odd - 1 : 1 - 2 * odd;
        least_before = least;
        most_before = most;
      }
    }
    M += negative ? -k : k;
  }
  piece.begin = from;
  piece.end = j;
  piece.kind = GridPiece::kGrid;
  piece.grid = grid;
  const int own = static_cast<int>(m0 & 1), other = 1 - own;
  piece.delta[own] = M;
  piece.min_x[own] = least;
  piece.max_x[own] = most;
  piece.delta[other] = M + split;
  piece.min_x[other] = tied ? std::min(least_before, least + split) : least;
  piece.max_x[other] = tied ? std::max(most_before, most + split) : most;
  m = m0 + M;
  return j - from;
}

// The passes of an exact stretch from `from` (the header's 2), for a start of m units of 2^k (the
// units refined as finer terms come, while the sums stay well within 64 bits), while the partial
// sums stay within 2^24 units of zero. Returns the passes made into `piece`, and m and k for the
// Sum after them.
constexpr std::int64_t kExactBound = std::int64_t{1} << 24;

// The units of an exact stretch, 2^k, as a piece holds them: m_0 + P within 2^24 of zero.
BinadeGrid ExactGrid(int k) {
  BinadeGrid grid;
  grid.q = k;
  grid.low = -kExactBound + 1;
  grid.top = kExactBound - 1;
  return grid;
}

int ExactRun(const Extended* terms, int from, int count, std::int64_t& m, int& k, GridPiece& piece) {
  constexpr std::int64_t kBound = kExactBound, kWide = std::int64_t{1} << 40;
  std::int64_t P = 0, least = 0, most = 0;  // the partial sums in units of 2^k (the start: 0)
  bool any = false;
  int j = from;
  for (; j < count; ++j) {
    const ExtendedBits t = ToBits(terms[j]);
    std::int64_t units = 0;
    if (t.significand != 0) {
      // |t| = M * 2^(e - 63); its lowest set bit is 2^low.
      const int field = t.sign_exponent & 0x7FFF;
      const int e = (field == 0 ? 1 : field) - kExtendedBias;
      const int zeros = std::countr_zero(t.significand);
      const int low = e - 63 + zeros;
      if (low < -149) break;  // finer than the singles' least unit
      if (low < k) {          // refine the units to 2^low
        const int shift = k - low;
        if (shift >= 40 || std::max({std::abs(m), std::abs(least), std::abs(most)}) >= (kWide >> shift)) break;
        // The sums so far, m + P, within 2^24 of the finer units too, or the stretch ends here.
        if (any && std::max(std::abs(m + least), std::abs(m + most)) >= (kBound >> shift)) break;
        m <<= shift;
        P <<= shift;
        least <<= shift;
        most <<= shift;
        k = low;
      }
      // |t| / 2^k = (M / 2^zeros) * 2^(low - k), a whole number; within 2^26 units, else no stretch.
      const int scale = low - k;
      const std::uint64_t odd = t.significand >> zeros;
      if (scale >= 26 || std::bit_width(odd) + scale > 26) break;
      units = static_cast<std::int64_t>(odd << scale);
      if ((t.sign_exponent & 0x8000) != 0) units = -units;
    }
    const std::int64_t x = m + P + units;
    if (x <= -kBound || x >= kBound) break;
    P += units;
    least = any ? std::min(least, P) : P;
    most = any ? std::max(most, P) : P;
    any = true;
  }
  piece.begin = from;
  piece.end = j;
  piece.kind = GridPiece::kExact;
  piece.grid = ExactGrid(k);
  for (int p = 0; p < 2; ++p) {
    piece.delta[p] = P;
    piece.min_x[p] = least;
    piece.max_x[p] = most;
  }
  m += P;
  return j - from;
}

// The single m * 2^k, for |m| < 2^24 and -149 <= k <= 104: exact.
float ExactSingle(std::int64_t m, int k) {
  if (m == 0) return 0.0f;
  const std::uint64_t a = static_cast<std::uint64_t>(m < 0 ? -m : m);
  const int width = std::bit_width(a);
  const int e = k + width - 1;  // the leading bit's exponent
  std::uint32_t bits;
  if (e >= -126) {
    bits = (static_cast<std::uint32_t>(e + 127) << 23) | (static_cast<std::uint32_t>(a << (24 - width)) & 0x7FFFFFu);
  } else {
    bits = static_cast<std::uint32_t>(a << (k + 149));  // a subnormal: the value in units of 2^-149
  }
  return BitCast<float>(m < 0 ? bits | 0x80000000u : bits);
}

// The grid of 2^k, k no coarser than the start's own lowest bit (the first term refines it).
int ExactUnitOf(float sum) {
  const SingleFields s = FieldsOf(sum);
  if (s.significand() == 0) return 104;
  return std::min(s.exponent() + std::countr_zero(s.significand()), 104);
}

// The pieces of a stretch as the walk finds them: a run of passes made one by one stays open
// until a grid piece follows or the stretch ends; once the pieces are full, nothing more is
// recorded (the rest is summed from the Sum reached when the start was not the predicted one).
class Recorder {
 public:
  explicit Recorder(StretchSums& sums) : sums_(sums) {}
  void OneByOne(int pass) {
    if (open_ < 0) open_ = pass;
  }
  void Grid(const GridPiece& piece) {
    Close(piece.begin);
    if (full_ || sums_.pieces == StretchSums::kMaxPieces) {
      full_ = true;
      return;
    }
    sums_.piece[sums_.pieces++] = piece;
  }
  void Close(int end) {
    if (open_ >= 0 && !full_) {
      if (sums_.pieces == StretchSums::kMaxPieces) {
        full_ = true;
      } else {
        GridPiece& p = sums_.piece[sums_.pieces++];
        p = GridPiece{};
        p.begin = open_;
        p.end = end;
      }
    }
    open_ = -1;
  }

 private:
  StretchSums& sums_;
  int open_ = -1;
  bool full_ = false;
};

// Passes [begin, end) made one by one the fast way from `sum`, with one look at the flags: when
// one was raised, `sum` is left as it was and `begin` returned (the caller makes them checked).
int OneByOne(const Extended* terms, int begin, int end, float& sum) {
  float s = sum;
  for (int j = begin; j < end; ++j) s = FastSum(terms[j], s);
  if (FailureFlags() != 0) {
    ClearFailureFlags();
    return begin;
  }
  sum = s;
  return end;
}

}  // namespace

void SumStretch(const Extended* terms, int count, float start, StretchSums& sums) {
  ClearFailureFlags();
  sums.count = count;
  sums.start = start;
  sums.pieces = 0;
  Recorder record(sums);
  float sum = start;
  int j = 0;
  // Passes the grid cannot hold are made in runs, with one look at the flags for a run; a run
  // grows while the grid keeps failing (a Sum that changes binade in every pass, say), so that
  // the attempts cost little, and starts again at one pass after a grid piece.
  constexpr int kLongestRun = 64;
  int run = 1;
  GridPiece piece, exact;  // filled whole by GridRun and ExactRun
  while (j < count) {
    // The grid of the binade the first pass's sum falls in, if the Sum is a whole number of
    // units there.
    const std::optional<BinadeGrid> grid = GridAt(sum, terms[j]);
    std::optional<std::int64_t> m = grid ? UnitsOf(sum, *grid) : std::nullopt;
    const int made = m ? GridRun(terms, j, count, *grid, *m, piece) : 0;
    if (made < kMinGridPasses && !SameSingle(sum, -0.0f)) {
      // The grid holds few passes here, if any: the passes may be exact ones.
      int k = ExactUnitOf(sum);
      std::optional<std::int64_t> units = UnitsOf(sum, ExactGrid(k));
      const int exact_made = units ? ExactRun(terms, j, count, *units, k, exact) : 0;
      if (exact_made >= kMinGridPasses) {
        record.Grid(exact);
        sum = ExactSingle(*units, k);
        j += exact_made;
        run = 1;
        continue;
      }
    }
    if (made >= kMinGridPasses) {
      record.Grid(piece);
      sum = SingleOf(*m, *grid);
      j += made;
      run = 1;
      continue;
    }
    if (made > 0) {
      // A grid of a few passes: taken, and followed by passes made one by one as where it holds
      // none, so that a Sum that leaves its binade every few passes costs no attempt a pass.
      record.OneByOne(j);
      sum = SingleOf(*m, *grid);
      j += made;
      if (j == count) break;
    }
    // Passes as the loop makes them. Where one raised a flag, the run is made again one pass at a
    // time up to that pass, which is for the checked way.
    const int end = std::min(count, j + run);
    if (OneByOne(terms, j, end, sum) == end) {
      record.OneByOne(j);
      j = end;
      run = std::min(2 * run, kLongestRun);
      continue;
    }
    for (; j < end; ++j) {
      const float next = FastSum(terms[j], sum);
      if (FailureFlags() != 0) break;
      record.OneByOne(j);
      sum = next;
    }
    ClearFailureFlags();
    break;
  }
  record.Close(j);
  sums.upto = j;
  sums.end = sum;
}

bool ApplyPiece(const GridPiece& piece, float& sum) {
  const bool exact = piece.kind == GridPiece::kExact;
  if (exact && SameSingle(sum, -0.0f)) return false;  // the one start the exact sums leave out
  const BinadeGrid& grid = piece.grid;
  const std::optional<std::int64_t> m = UnitsOf(sum, grid);
  if (!m) return false;
  const int p = exact ? 0 : static_cast<int>(*m & 1);
  if (*m + piece.min_x[p] < grid.low || *m + piece.max_x[p] > grid.top) return false;
  sum = exact ? ExactSingle(*m + piece.delta[p], grid.q) : SingleOf(*m + piece.delta[p], grid);
  return true;
}

int AddStretch(const StretchSums& sums, const Extended* terms, float& sum, StretchPath* path) {
  StretchPath ignored;
  StretchPath& how = path != nullptr ? *path : ignored;
  how = StretchPath::Predicted;
  if (SameSingle(sum, sums.start)) {
    sum = sums.end;
    return sums.upto;
  }
  how = StretchPath::Pieces;
  ClearFailureFlags();
  int j = 0;
  for (int i = 0; i < sums.pieces; ++i) {
    const GridPiece& piece = sums.piece[i];
    if (piece.kind != GridPiece::kOneByOne) {
      if (!ApplyPiece(piece, sum)) break;
    } else if (OneByOne(terms, piece.begin, piece.end, sum) < piece.end) {
      break;  // one of them raised a flag: the walk finds which
    }
    j = piece.end;
  }
  if (j == sums.count) return j;
  how = StretchPath::Walked;
  StretchSums rest;
  SumStretch(terms + j, sums.count - j, sum, rest);
  sum = rest.end;
  return j + rest.upto;
}

}  // namespace torvek::summation
