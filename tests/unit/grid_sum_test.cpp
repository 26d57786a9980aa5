// The grid sums against the additions made pass by pass with every check (CheckedSum): the
// same Sum after every stretch, the same pass raising the store's overflow, for stretches that
// cross binades up and down, hold ties of both roundings, change sign, reach zero and the
// subnormal singles, and overflow; from the true start, from a wrong prediction of it, and each
// grid piece applied to starts other than the one it was summed from.
#include "summation/grid_sum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "endings/ending.hpp"
#include "summation/term.hpp"
#include "support/extended_values.hpp"

namespace torvek::summation {
namespace {

using arith::Extended;
using test::X;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The additions made one by one with every check, from `start`: the Sum before each pass, and
// the pass that raised (or the count).
struct Definition {
  std::vector<float> sum;  // sum[j]: before pass j; sum[upto]: after the last pass made
  int upto = 0;
};
Definition PassByPass(const std::vector<Extended>& terms, int begin, int end, float start) {
  Definition d;
  float s = start;
  d.sum.push_back(s);
  for (int j = begin; j < end; ++j) {
    try {
      s = CheckedSum(terms[static_cast<std::size_t>(j)], s);
    } catch (const endings::RunEnding& e) {
      EXPECT_EQ(e.site, endings::Site::StoreSum);
      break;
    }
    d.sum.push_back(s);
  }
  d.upto = static_cast<int>(d.sum.size()) - 1;
  arith::ClearFailureFlags();
  return d;
}

class Stretches {
 public:
  explicit Stretches(std::uint64_t seed) : rng_(seed) {}

  struct Stretch {
    std::string kind;
    float start = 0;
    std::vector<Extended> terms;
  };

  Stretch Next(int i) {
    Stretch s;
    const int count = Int(200, 2500);
    const int E = Int(-140, 120);  // the binade the Sum starts in or near
    const double u = std::ldexp(1.0, std::max(E - 23, -149));
    switch (i % 14) {
      case 0: {  // growing through binades: terms of random significands, a few hundredths of 2^E
        s.kind = "crossings up";
        s.start = Single(std::ldexp(Uniform(1, 2), E));
        const double size = std::ldexp(1.0, E) * Uniform(0.001, 0.02);
        for (int j = 0; j < count; ++j) s.terms.push_back(Random(size * Uniform(0.5, 1.5), false));
        break;
      }
      case 1: {  // shrinking through binades and on through zero
        s.kind = "crossings down, through zero";
        s.start = Single(std::ldexp(Uniform(1, 2), E));
        const double size = std::fabs(double(s.start)) / count * Uniform(1, 3);
        for (int j = 0; j < count; ++j) s.terms.push_back(Random(size * Uniform(0.5, 1.5), true));
        break;
      }
      case 2: {  // ties of the store: halves of the unit, and values within a unit of Extended of them
        s.kind = "ties";
        s.start = Single(std::ldexp(Uniform(1, 2), E));
        const int w = E - 23 >= -149 ? 40 : -86 - E;
        for (int j = 0; j < count; ++j) {
          const double whole = Int(0, 6) + 0.5 * Int(0, 1);
          const double nudge = std::ldexp(static_cast<double>(Int(-4, 4)) / 4, -w);  // quarters of g
          s.terms.push_back(
              arith::Add(X(std::ldexp(whole, std::max(E - 23, -149))), X(u * (Int(0, 3) == 0 ? nudge : 0.0))));
          if (Int(0, 1)) s.terms.back() = arith::Negate(s.terms.back());
        }
        break;
      }
      case 3: {  // whole terms of both signs around zero: exact sums, zeros, sign changes
        s.kind = "around zero";
        s.start = static_cast<float>(Int(-50, 50));
        for (int j = 0; j < count; ++j) s.terms.push_back(X(static_cast<double>(Int(-7, 7)) * (j % 2 ? 1 : -1)));
        break;
      }
      case 4: {  // the subnormal singles and into the normal ones
        s.kind = "subnormal";
        s.start = std::bit_cast<float>(static_cast<std::uint32_t>(Int(0, 4000)));
        const double tiny = std::ldexp(1.0, -149) * Uniform(0.05, 3000);
        for (int j = 0; j < count; ++j) s.terms.push_back(Random(tiny * Uniform(0, 2), Int(0, 9) == 0));
        break;
      }
      case 5: {  // the top binade: the store overflows at some pass, or the Sum stays just below
        s.kind = "overflow";
        s.start = Single(3.4e38 - Uniform(0, 1e37));
        const double size = Uniform(1e31, 1e35);
        for (int j = 0; j < count; ++j) s.terms.push_back(Random(size * Uniform(0, 2), Int(0, 2) == 0));
        break;
      }
      case 6: {  // terms that vanish against the Sum, but for their ties
        s.kind = "vanishing";
        s.start = Single(std::ldexp(Uniform(1, 2), E));
        for (int j = 0; j < count; ++j) {
          s.terms.push_back(Int(0, 5) == 0 ? X(u / 2) : Random(u * Uniform(0, 0.5), Int(0, 1)));
        }
        break;
      }
      case 7: {  // a -0 start and zero terms of both signs among others
        s.kind = "zeros";
        s.start = -0.0f;
        for (int j = 0; j < count; ++j) {
          const int c = Int(0, 5);
          s.terms.push_back(c == 0 ? X(-0.0) : c == 1 ? X(0.0) : Random(u * Uniform(0, 100), Int(0, 1)));
        }
        break;
      }
      case 8: {  // a walk of steps of a few units around a binade's edge, across it both ways
        s.kind = "edge walk";
        const float edge = static_cast<float>(std::ldexp(Int(0, 1) ? 1.0 : -1.0, E));
        s.start = static_cast<float>(double(edge) + Int(-8, 8) * u);
        for (int j = 0; j < count; ++j) {
          const bool tie = Int(0, 3) == 0;
          s.terms.push_back(tie ? X((Int(0, 3) + 0.5) * u * (Int(0, 1) ? 1 : -1))
                                : Random(u * Uniform(0.05, 3), Int(0, 1)));
        }
        break;
      }
      case 9: {  // up to the largest single by steps of about a unit: the store overflows there
        s.kind = "the largest single";
        const double top = std::ldexp(1.0, 128), unit = std::ldexp(1.0, 104);
        s.start = static_cast<float>(top - Int(2, 40) * unit);
        for (int j = 0; j < count; ++j) {
          const bool tie = Int(0, 2) == 0;
          s.terms.push_back(tie ? X((Int(0, 2) + 0.5) * unit * (Int(0, 3) ? 1 : -1))
                                : Random(unit * Uniform(0.1, 2), Int(0, 2) == 0));
        }
        break;
      }
      case 10: {  // a Sum that swings across zero in every pass, up to the store's overflow
        s.kind = "swinging to the top";
        s.start = 0;
        for (int j = 0; j < count; ++j) {
          const double size = 1e38 + 2.5e38 * j / count * Uniform(0.9, 1.1);
          s.terms.push_back(X(j % 2 == 0 ? size : -size * Uniform(1, 1.01)));
        }
        break;
      }
      case 11: {  // exact sums across zero: multiples of one power of two, finer ones later, up to
                  // 2^24 of the finest unit from zero and past it
        s.kind = "exact";
        const int k = Int(0, 2) == 0 ? Int(-149, -145) : Int(-149, 100);  // the subnormal singles often
        const double unit = std::ldexp(1.0, k);
        const double reach = std::ldexp(1.0, Int(3, 24));  // in units, how far the sums swing
        s.start = static_cast<float>(Int(-1000, 1000) * unit * 4);
        for (int j = 0; j < count; ++j) {
          const bool finer = j > count / 2 && Int(0, 9) == 0 && k > -149;
          const double t = std::floor(Uniform(0, reach) * (j % 2 == 0 ? 1 : Uniform(0.9, 1.1))) *
                           (finer ? unit / 2 : unit);
          s.terms.push_back(X(j % 2 == 0 ? t : -t));
          if (Int(0, 50) == 0) s.terms.back() = X(0.0);
        }
        break;
      }
      case 12: {  // exact sums swinging across zero in units of 2^124 up to 2^128 (16 units, the
                  // store's overflow): the exact pieces' unit is 2^104 at most, so 2^24 of it is 2^128
        s.kind = "exact to the top";
        const double unit = std::ldexp(1.0, 124);
        s.start = 0;
        int m = 0;
        for (int j = 0; j < count; ++j) {
          int step = Int(1, 4) * (Int(0, 1) ? 1 : -1);
          if (std::abs(m + step) > 16) step = -step;
          m += step;
          s.terms.push_back(X(step * unit));
        }
        break;
      }
      default: {  // terms of every size: most passes cannot stay in one grid
        s.kind = "mixed";
        s.start = Single(std::ldexp(Uniform(-2, 2), E));
        for (int j = 0; j < count; ++j) s.terms.push_back(Random(std::ldexp(1.0, E + Int(-40, 5)), Int(0, 1)));
        break;
      }
    }
    return s;
  }

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  std::uint64_t Word() { return rng_(); }

 private:
  static float Single(double x) { return static_cast<float>(x); }
  // An Extended near `size` (> 0) with a random 64-bit significand, negative when asked.
  Extended Random(double size, bool negative) {
    if (size == 0) return X(0.0);
    const int e = std::ilogb(size);
    return test::Make(negative, e + arith::kExtendedBias, rng_() | (std::uint64_t{1} << 63));
  }
  std::mt19937_64 rng_;
};

struct Tally {
  int grid_pieces = 0, grid_passes = 0, split_parities = 0, negative = 0, subnormal = 0, top_binade = 0, exact = 0,
      overflows = 0, wrong_starts = 0, applied = 0, refused = 0;
};

// Each grid piece of `sums` applied to starts near the true one (its own, and others in units of
// its grid): whenever the check holds, the result is that of the passes made one by one.
void CheckPiecesFromOtherStarts(const std::vector<Extended>& terms, const StretchSums& sums, const Definition& truth,
                                Stretches& rng, Tally& tally) {
  for (int i = 0; i < sums.pieces; ++i) {
    const GridPiece& piece = sums.piece[i];
    if (piece.kind == GridPiece::kOneByOne) continue;
    tally.exact += piece.kind == GridPiece::kExact;
    ++tally.grid_pieces;
    tally.grid_passes += piece.end - piece.begin;
    tally.split_parities += piece.delta[0] != piece.delta[1];
    tally.negative += piece.grid.negative;
    tally.subnormal += piece.grid.q == -149 && piece.grid.low < (1 << 23);
    tally.top_binade += piece.grid.q == 127 - 23;
    if (piece.end > truth.upto) continue;
    const float own = truth.sum[static_cast<std::size_t>(piece.begin)];
    const double u = std::ldexp(1.0, piece.grid.q), sign = piece.grid.negative ? -1 : 1;
    std::vector<float> starts = {own};
    for (int k = 0; k < 5; ++k) {  // another multiple of the unit, near the true start or anywhere in the binade
      const double offset = k < 3 ? rng.Int(-3, 3) : rng.Int(-200000, 200000) * (k == 4 ? 40.0 : 1.0);
      starts.push_back(static_cast<float>(double(own) + offset * u));
    }
    // The starts at the edges of those the piece admits, of each parity, and one step beyond each.
    for (int p = 0; p < 2; ++p) {
      std::int64_t least = piece.grid.low - piece.min_x[p], most = piece.grid.top - piece.max_x[p];
      if ((least & 1) != p) ++least;
      if ((most & 1) != p) --most;
      for (const std::int64_t m : {least, least - 2, most, most + 2})
        starts.push_back(static_cast<float>(sign * double(m) * u));
    }
    for (const float start : starts) {
      if (!std::isfinite(start)) continue;  // no Sum is infinite
      float got = start;
      if (!ApplyPiece(piece, got)) {
        ++tally.refused;
        continue;
      }
      ++tally.applied;
      const Definition want = PassByPass(terms, piece.begin, piece.end, start);
      ASSERT_EQ(want.upto, piece.end - piece.begin) << "a piece applied where a pass overflows";
      ASSERT_EQ(Bits(got), Bits(want.sum.back()))
          << "piece " << i << " from " << start << " (its own start " << own << ")";
    }
  }
}

TEST(GridSum, EqualsPassByPass) {
  arith::EstablishRunSettings();
  Stretches stretches(20261227);
  Tally tally;
  for (int i = 0; i < 1300; ++i) {
    const Stretches::Stretch s = stretches.Next(i);
    const int count = static_cast<int>(s.terms.size());
    SCOPED_TRACE(s.kind + " from " + std::to_string(s.start) + ", stretch " + std::to_string(i));
    const Definition truth = PassByPass(s.terms, 0, count, s.start);
    tally.overflows += truth.upto < count;

    // From the true start.
    StretchSums sums;
    SumStretch(s.terms.data(), count, s.start, sums);
    ASSERT_EQ(sums.upto, truth.upto);
    ASSERT_EQ(Bits(sums.end), Bits(truth.sum.back()));
    float sum = s.start;
    ASSERT_EQ(AddStretch(sums, s.terms.data(), sum), truth.upto);
    ASSERT_EQ(Bits(sum), Bits(truth.sum.back()));
    CheckPiecesFromOtherStarts(s.terms, sums, truth, stretches, tally);

    // From a wrong prediction: a few units off, a little off, another binade, zero.
    const float wrong[] = {std::nextafter(s.start, kInfinity),
                           std::nextafter(std::nextafter(s.start, -kInfinity), -kInfinity),
                           s.start * 1.001f,
                           s.start * 3.0f,
                           -s.start,
                           0.0f};
    for (const float predicted : wrong) {
      if (Bits(predicted) == Bits(s.start) || !std::isfinite(predicted)) continue;
      ++tally.wrong_starts;
      StretchSums guessed;
      SumStretch(s.terms.data(), count, predicted, guessed);
      float from_true = s.start;
      ASSERT_EQ(AddStretch(guessed, s.terms.data(), from_true), truth.upto) << "predicted " << predicted;
      ASSERT_EQ(Bits(from_true), Bits(truth.sum.back())) << "predicted " << predicted;
    }
  }
  // Every path was taken: long grid pieces, pieces whose two parities differ (a tie before the
  // first tie fixes the parity), negative binades, the subnormal singles' binades and the top
  // one, exact pieces, overflows, pieces applied to other starts and refused.
  EXPECT_GT(tally.grid_passes, 200000);
  EXPECT_GT(tally.split_parities, 100);
  EXPECT_GT(tally.negative, 300);
  EXPECT_GT(tally.subnormal, 50);
  EXPECT_GT(tally.top_binade, 50);
  EXPECT_GT(tally.exact, 50);
  EXPECT_GT(tally.overflows, 30);
  EXPECT_GT(tally.applied, 3000);
  EXPECT_GT(tally.refused, 300);
}

// A Sum of zero keeps its sign through terms of -0 alone (-0 + -0 is -0, any other sum of zeros
// +0): a prediction of the other zero is another start.
TEST(GridSum, ZerosKeepTheirSign) {
  arith::EstablishRunSettings();
  for (const float start : {0.0f, -0.0f}) {
    for (const double zero : {0.0, -0.0}) {
      const std::vector<Extended> terms(40, X(zero));
      const Definition truth = PassByPass(terms, 0, 40, start);
      StretchSums sums;
      SumStretch(terms.data(), 40, -start, sums);  // the other zero predicted
      float sum = start;
      ASSERT_EQ(AddStretch(sums, terms.data(), sum), 40);
      EXPECT_EQ(Bits(sum), Bits(truth.sum.back())) << "from " << start << " adding " << zero;
    }
  }
}

}  // namespace
}  // namespace torvek::summation
