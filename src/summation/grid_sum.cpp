// The grid sums: a term and a Sum in whole units of one binade's grid, the walk that sums a
// stretch piece by piece, and the check that applies a piece to the true Sum.
#include "summation/grid_sum.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdint>

#include "summation/term.hpp"

namespace torvek::summation {
namespace {

using namespace arith;

// The grid of one signed binade B = [2^E, 2^(E+1)) (or its negation): the unit u = 2^q, the
// ratio 2^w of u to Extended's unit there, and the bounds on m_0 + X (the header's 2 and 3).
struct Grid {
  bool negative = false;
  int q = 0;
  int w = 0;
  std::int64_t low = 0, top = 0;
};

Grid GridOf(bool negative, int E) {
  Grid g;
  g.negative = negative;
  g.q = std::max(E - 23, -149);
  g.w = g.q - (E - 63);
  g.low = std::int64_t{1} << (E - g.q);
  g.top = 2 * g.low - (E == 127 ? 2 : 1);
  return g;
}

// The grid a piece was summed in (its w is not needed to apply it).
Grid GridOf(const GridPiece& piece) {
  Grid g;
  g.negative = piece.negative;
  g.q = piece.log2_unit;
  g.low = piece.low;
  g.top = piece.top;
  return g;
}

// S / u for a single S, the binade's sign taken as positive: `ok` when S is a multiple of u and
// |S| < 2^40 u.
struct SumInUnits {
  bool ok = false;
  std::int64_t m = 0;
};
SumInUnits UnitsOf(float s, const Grid& grid) {
  const std::uint32_t bits = BitCast<std::uint32_t>(s);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  if (field == 0xFF) return {};  // no Sum: every Sum is finite
  const std::uint64_t M = field == 0 ? (bits & 0x7FFFFFu) : ((bits & 0x7FFFFFu) | 0x800000u);
  if (M == 0) return {true, 0};
  const int e = field == 0 ? -149 : field - 150;  // |S| = M * 2^e, M < 2^24
  std::uint64_t m;
  if (e >= grid.q) {
    if (e - grid.q > 16) return {};
    m = M << (e - grid.q);
  } else {
    const int drop = grid.q - e;
    if (drop >= 24 || (M & ((std::uint64_t{1} << drop) - 1)) != 0) return {};
    m = M >> drop;
  }
  const bool negative = ((bits >> 31) != 0) != grid.negative;
  return {true, negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m)};
}

// The single m * u, for m within [low, 2 * low]: the bits ((q + 149) << 23) + m (for a normal
// binade m = 2^23 + the stored fraction and q + 150 its biased exponent; for the subnormal ones
// q = -149 and m the stored bits; m = 2 * low is the next binade's first single in both).
float SingleOf(std::int64_t m, const Grid& grid) {
  const std::uint32_t bits = (static_cast<std::uint32_t>(grid.q + 149) << 23) + static_cast<std::uint32_t>(m);
  return BitCast<float>(grid.negative ? bits | 0x80000000u : bits);
}

// The grid of the binade that holds RN64(S + t), and m = S / u, when there is one: a guess of
// the binade of S + t itself, which the first pass's test confirms or not.
bool GridAt(float sum, Extended term, Grid& grid, std::int64_t& m) {
  const ExtendedBits x = ToBits(Add(FromSingle(sum), term));
  const int field = x.sign_exponent & 0x7FFF;
  if (field == 0 || field == 0x7FFF) return false;  // zero, below the singles, or overflowed
  const int E = field - kExtendedBias;
  if (E < -149 || E > 127) return false;
  grid = GridOf((x.sign_exponent & 0x8000) != 0, E);
  const SumInUnits s = UnitsOf(sum, grid);
  m = s.m;
  return s.ok;
}

// Grid passes from `from` while the test holds for m, the start's own parity: the header's 4.
//
// A term in units of u, the binade's sign taken as positive (t mirrored with it): |t| / u is
// a + f / 2^64 and the bits of the significand shifted out below f, f the fraction of a unit held
// as 64 bits. The increment is decided by f alone. d = RN_g(t) rounds the fraction to a multiple
// of g, which is 2^(64 - w) in f. The fraction of d is a half (a tie of the store) exactly when f
// is within half of g of 2^63, both ends included: at either end RN_g has a tie and goes to 2^63,
// an even multiple of g. Bits lost below f cannot move f out of that window: they are lost only
// where |t| < u / 2, so f < 2^63, and there they only bring it nearer. Above the window the
// fraction of d is more than a half, or d reached the next whole unit: the increment is a + 1
// either way; below it, a. So |k| is a, plus 1 above the window, plus the parity of m + a at a
// tie: no carry to follow. A term of 2^27 units or more ends the run (x stays in B with it only
// for a Sum far outside B).
//
// The run for the other parity is the own run until the first tie; there the two take the
// other one of a and a + 1 (so they differ by one unit, `split`), and both have an even m after
// it, so from then on they make the same increments: the other run is the own run plus `split`
// from the first tie on. Its least and greatest X are bounded by those of the own run up to the
// tie and those of the whole own run plus `split` (a bound at most one unit stricter than its
// own: a check that holds for it holds for the run). Returns the passes made into `piece`; m is
// the Sum after them in units of u.
int GridRun(const Extended* terms, int from, int count, const Grid& grid, std::int64_t& m, GridPiece& piece) {
  // The window of f that makes a tie of the store: 2^63 -+ half of g.
  const std::uint64_t half = std::uint64_t{1} << 63, half_g = std::uint64_t{1} << (63 - grid.w);
  const std::uint64_t tie_low = half - half_g, tie_high = half + half_g;
  // |t| / u = M * 2^-r for a term of significand M and biased exponent field (1 for a subnormal
  // or zero): r = 63 + q - (field - bias).
  const int r_of_field_zero = 63 + grid.q + kExtendedBias;
  const std::int64_t m0 = m, low = m0 - grid.low;
  const std::uint64_t span = static_cast<std::uint64_t>(grid.top - grid.low);
  const std::uint16_t mirror = grid.negative ? 0x8000 : 0;
  std::int64_t M = 0;  // the own run's increments so far
  std::int64_t least = INT64_MAX, most = INT64_MIN;
  std::int64_t split = 0, least_before = 0, most_before = 0;  // at the first tie
  bool tied = false;
  int j = from;
  for (; j < count; ++j) {
    const ExtendedBits t = ToBits(terms[j]);
    const bool negative = ((t.sign_exponent ^ mirror) & 0x8000) != 0;
    const int field = t.sign_exponent & 0x7FFF;
    const int r = r_of_field_zero - (field == 0 ? 1 : field);
    std::uint64_t a = 0, f = 0;
    if (r <= 64) {
      if (r < 36) break;  // 2^27 units or more (a zero term has r far above 64)
      a = (t.significand >> (r - 1)) >> 1;
      f = t.significand << (64 - r);
    } else if (r < 128) {
      f = t.significand >> (r - 64);
    }
    std::int64_t X = M + static_cast<std::int64_t>(a);  // M + floor(t / u)
    if (negative) {
      // floor(-(a + fraction)) = -a - 1 unless the fraction is zero, bits lost below f included
      const bool lost = r > 64 && (r >= 128 ? t.significand != 0 : (t.significand << (128 - r)) != 0);
      X = M - static_cast<std::int64_t>(a) - (f != 0 || lost ? 1 : 0);
    }
    if (static_cast<std::uint64_t>(low + X) > span) break;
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
  piece.negative = grid.negative;
  piece.log2_unit = grid.q;
  piece.low = grid.low;
  piece.top = grid.top;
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

// The passes of an exact stretch from `from` (the header's 5), for a start of m units of 2^k (the
// units refined as finer terms come, while the sums stay well within 64 bits), while the partial
// sums stay within 2^24 units of zero. Returns the passes made into `piece`, and m and k for the
// Sum after them.
int ExactRun(const Extended* terms, int from, int count, std::int64_t& m, int& k, GridPiece& piece) {
  constexpr std::int64_t kBound = std::int64_t{1} << 24, kWide = std::int64_t{1} << 40;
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
  piece.negative = false;
  piece.log2_unit = k;
  piece.low = -kBound + 1;
  piece.top = kBound - 1;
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
  const std::uint32_t bits = BitCast<std::uint32_t>(sum);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t M = field == 0 ? (bits & 0x7FFFFFu) : ((bits & 0x7FFFFFu) | 0x800000u);
  if (M == 0) return 104;
  return std::min((field == 0 ? -149 : field - 150) + std::countr_zero(M), 104);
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
  while (j < count) {
    Grid grid;
    std::int64_t m;
    GridPiece piece;
    int made = 0;
    if (GridAt(sum, terms[j], grid, m)) made = GridRun(terms, j, count, grid, m, piece);
    if (made < kMinGridPasses && !SameSingle(sum, -0.0f)) {
      // The grid holds few passes here, if any: the passes may be exact ones.
      int k = ExactUnitOf(sum);
      Grid unit;
      unit.q = k;
      const SumInUnits start = UnitsOf(sum, unit);
      std::int64_t units = start.m;
      GridPiece exact;
      const int exact_made = start.ok ? ExactRun(terms, j, count, units, k, exact) : 0;
      if (exact_made >= kMinGridPasses) {
        record.Grid(exact);
        sum = ExactSingle(units, k);
        j += exact_made;
        run = 1;
        continue;
      }
    }
    if (made > 0) {
      if (made >= kMinGridPasses) {
        record.Grid(piece);
      } else {
        record.OneByOne(j);
      }
      sum = SingleOf(m, grid);
      j += made;
      run = 1;
      continue;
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
  if (piece.kind == GridPiece::kExact) {
    if (SameSingle(sum, -0.0f)) return false;  // the one start the exact sums leave out
    Grid grid;
    grid.q = piece.log2_unit;
    const SumInUnits s = UnitsOf(sum, grid);
    if (!s.ok || s.m + piece.min_x[0] < piece.low || s.m + piece.max_x[0] > piece.top) return false;
    sum = ExactSingle(s.m + piece.delta[0], piece.log2_unit);
    return true;
  }
  const Grid grid = GridOf(piece);
  const SumInUnits s = UnitsOf(sum, grid);
  if (!s.ok) return false;
  const int p = static_cast<int>(s.m & 1);
  if (s.m + piece.min_x[p] < piece.low || s.m + piece.max_x[p] > piece.top) return false;
  sum = SingleOf(s.m + piece.delta[p], grid);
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
