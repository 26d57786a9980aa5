// The grid sums: a term and a Sum in whole units of one binade's grid, the walk that sums a
// stretch piece by piece, and the check that applies a piece to the true Sum.
#include "series/grid_sum.hpp"

#include <algorithm>
#include <cstdint>

#include "series/term.hpp"

namespace torvek::series {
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

std::uint64_t ShiftRight(std::uint64_t x, int r) { return r >= 64 ? 0 : x >> r; }
std::uint64_t LowBits(std::uint64_t x, int r) { return r >= 64 ? x : x & ((std::uint64_t{1} << r) - 1); }

// A term in units of u, the binade's sign taken as positive (t mirrored with it).
struct Units {
  bool ok = false;         // |t| < 2^27 u: beyond, x is in B only for a Sum far outside it
  bool negative = false;   // t < 0
  std::int64_t floor = 0;  // floor(t / u), exact
  std::int64_t whole = 0;  // a: the whole part of |d| / u, d = RN_g(t)
  int half = -1;           // F against 1/2: -1 below, 0 at a tie, +1 above
};

Units TermUnits(ExtendedBits b, const Grid& grid) {
  Units t;
  const int field = b.sign_exponent & 0x7FFF;
  t.negative = ((b.sign_exponent & 0x8000) != 0) != grid.negative;
  const std::uint64_t M = b.significand;
  if (M == 0) {  // a zero term adds nothing
    t.ok = true;
    return t;
  }
  // |t| = M * 2^(e - 63), so |t| / u = M * 2^-r.
  const int e = (field == 0 ? 1 : field) - kExtendedBias;
  const int r = 63 + grid.q - e;
  if (r < 36) return t;
  t.ok = true;
  const std::uint64_t a = ShiftRight(M, r);
  const std::uint64_t f = LowBits(M, r);  // the fraction of a unit, f / 2^r
  t.floor = t.negative ? -static_cast<std::int64_t>(a) - (f != 0 ? 1 : 0) : static_cast<std::int64_t>(a);
  // d = RN_g(t): |d| / u = whole + fraction / 2^w, the fraction rounded to a multiple of 2^-w,
  // ties to the even multiple of g (the parity of fraction: 2^w is even).
  std::uint64_t whole = a, fraction;
  if (r <= grid.w) {
    fraction = f << (grid.w - r);  // t is a multiple of g already
  } else {
    const int drop = r - grid.w;  // the bits of f below g
    fraction = ShiftRight(f, drop);
    if (drop <= 64) {  // from 65 on, half of g is beyond every rest
      const std::uint64_t rest = LowBits(f, drop), half_g = std::uint64_t{1} << (drop - 1);
      if (rest > half_g || (rest == half_g && (fraction & 1) != 0)) ++fraction;
    }
    if ((fraction >> grid.w) != 0) {  // rounded up to a whole unit
      ++whole;
      fraction = 0;
    }
  }
  const std::uint64_t half_u = std::uint64_t{1} << (grid.w - 1);
  t.whole = static_cast<std::int64_t>(whole);
  t.half = fraction < half_u ? -1 : fraction == half_u ? 0 : 1;
  return t;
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

// Grid passes from `from` while the test holds for m, the start's own parity: the header's 4,
// summed for both parities into `piece`. Returns the passes made; m is the Sum after them in
// units of u.
int GridRun(const Extended* terms, int from, int count, const Grid& grid, std::int64_t& m, GridPiece& piece) {
  const int own = static_cast<int>(m & 1);
  std::int64_t M[2] = {0, 0}, least[2] = {INT64_MAX, INT64_MAX}, most[2] = {INT64_MIN, INT64_MIN};
  int j = from;
  for (; j < count; ++j) {
    const Units t = TermUnits(ToBits(terms[j]), grid);
    if (!t.ok) break;
    const std::int64_t x = m + M[own] + t.floor;
    if (x < grid.low || x > grid.top) break;
    for (int p = 0; p < 2; ++p) {
      const std::int64_t X = M[p] + t.floor;
      least[p] = std::min(least[p], X);
      most[p] = std::max(most[p], X);
      // At a tie, m's parity is p + M[p]'s: the even one of m + a and m + a + 1.
      const std::int64_t k = t.whole + (t.half > 0 ? 1 : 0) + (t.half == 0 ? ((p + M[p] + t.whole) & 1) : 0);
      M[p] += t.negative ? -k : k;
    }
  }
  piece.begin = from;
  piece.end = j;
  piece.grid = true;
  piece.negative = grid.negative;
  piece.log2_unit = grid.q;
  piece.low = grid.low;
  piece.top = grid.top;
  for (int p = 0; p < 2; ++p) {
    piece.delta[p] = M[p];
    piece.min_x[p] = least[p];
    piece.max_x[p] = most[p];
  }
  m += M[own];
  return j - from;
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
    sums_.covered = piece.end;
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
        sums_.covered = end;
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
  sums.covered = 0;
  Recorder record(sums);
  float sum = start;
  int j = 0;
  while (j < count) {
    Grid grid;
    std::int64_t m;
    if (GridAt(sum, terms[j], grid, m)) {
      GridPiece piece;
      const int made = GridRun(terms, j, count, grid, m, piece);
      if (made > 0) {
        if (made >= kMinGridPasses) {
          record.Grid(piece);
        } else {
          record.OneByOne(j);
        }
        sum = SingleOf(m, grid);
        j += made;
        continue;
      }
    }
    // A pass the grid cannot hold, made as the loop makes it.
    const float next = FastSum(terms[j], sum);
    if (FailureFlags() != 0) {
      ClearFailureFlags();
      break;
    }
    record.OneByOne(j);
    sum = next;
    ++j;
  }
  record.Close(j);
  sums.upto = j;
  sums.end = sum;
}

bool ApplyGridPiece(const GridPiece& piece, float& sum) {
  const Grid grid = GridOf(piece);
  const SumInUnits s = UnitsOf(sum, grid);
  if (!s.ok) return false;
  const int p = static_cast<int>(s.m & 1);
  if (s.m + piece.min_x[p] < piece.low || s.m + piece.max_x[p] > piece.top) return false;
  sum = SingleOf(s.m + piece.delta[p], grid);
  return true;
}

int AddStretch(const StretchSums& sums, const Extended* terms, float& sum) {
  if (SameSingle(sum, sums.start)) {
    sum = sums.end;
    return sums.upto;
  }
  ClearFailureFlags();
  int j = 0;
  for (int i = 0; i < sums.pieces; ++i) {
    const GridPiece& piece = sums.piece[i];
    if (piece.grid) {
      if (!ApplyGridPiece(piece, sum)) break;
    } else if (OneByOne(terms, piece.begin, piece.end, sum) < piece.end) {
      break;  // one of them raised a flag: the walk finds which
    }
    j = piece.end;
  }
  if (j == sums.count) return j;
  StretchSums rest;
  SumStretch(terms + j, sums.count - j, sum, rest);
  sum = rest.end;
  return j + rest.upto;
}

}  // namespace torvek::series
