// The stalled passes: one pass at a time near the edges of a binade, one jump across the passes
// in between.
#include "series/stalled_sum.hpp"

#include <algorithm>
#include <cstdint>

#include "series/term.hpp"

namespace torvek::series::summation {
namespace {

using namespace arith;

// A signed binade B of S + t and the integer bounds, in units u of the singles there, on
// m = S / u for S + t to lie in B (conservative: a bound that is not certain excludes).
struct Region {
  bool valid = false;
  int log2u = 0;          // u = 2^log2u
  std::int64_t low = 0;   // S + t in B is certain when low <= m <= high
  std::int64_t high = 0;
};

// floor(t / 2^log2u) and whether t / 2^log2u is no integer; nullopt-like `ok` false when the
// quotient is too large to matter (|t| beyond 2^40 units: t alone leaves any binade of S + t).
struct Units {
  bool ok = false;
  std::int64_t floor = 0;
};
Units TermInUnits(Extended t, int log2u) {
  const ExtendedBits b = ToBits(t);
  const bool negative = (b.sign_exponent & 0x8000) != 0;
  const int field = b.sign_exponent & 0x7FFF;
  // |t| = significand * 2^shift.
  const int shift = (field == 0 ? 1 : field) - kExtendedBias - 63 - log2u;
  std::uint64_t whole;
  bool fraction;
  if (shift >= 0) {
    if (b.significand != 0) return {};  // at least 2^63 units
    whole = 0;
    fraction = false;
  } else if (shift <= -64) {
    whole = 0;
    fraction = b.significand != 0;
  } else {
    whole = b.significand >> -shift;
    fraction = (b.significand & ((std::uint64_t{1} << -shift) - 1)) != 0;
  }
  if (whole >= (std::uint64_t{1} << 40)) return {};
  const auto w = static_cast<std::int64_t>(whole);
  return {true, negative ? -w - (fraction ? 1 : 0) : w};
}

// The region of S + t for the binade of RN64(S + t).
Region RegionOf(float s, Extended t) {
  const ExtendedBits w = ToBits(Add(FromSingle(s), t));
  const int field = w.sign_exponent & 0x7FFF;
  if (field == 0 || field == 0x7FFF) return {};
  const int E = field - kExtendedBias;
  if (E < -149 || E > 126) return {};
  Region r;
  r.log2u = E - 23 > -149 ? E - 23 : -149;
  const Units T = TermInUnits(t, r.log2u);
  if (!T.ok) return {};
  const std::int64_t lo = std::int64_t{1} << (E - r.log2u), hi = 2 * lo;
  // For m + T with Tf = floor(T) <= T < Tf + 1: positive B needs lo <= m + T < hi, certain when
  // m + Tf >= lo and m + Tf + 1 <= hi; negative B needs -hi < m + T <= -lo, certain when
  // m + Tf > -hi and m + Tf + 1 <= -lo.
  if ((w.sign_exponent & 0x8000) == 0) {
    r.low = lo - T.floor;
    r.high = hi - T.floor - 1;
  } else {
    r.low = -hi - T.floor + 1;
    r.high = -lo - T.floor - 1;
  }
  r.valid = true;
  return r;
}

// m = s / u when s is a multiple of u (and not absurdly far beyond it); `ok` false otherwise.
struct Multiple {
  bool ok = false;
  std::int64_t m = 0;
};
Multiple InUnits(float s, int log2u) {
  const std::uint32_t bits = arith::BitCast<std::uint32_t>(s);
  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::int64_t M = field == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  const int q = field == 0 ? -149 : field - 150;  // |s| = M * 2^q
  std::int64_t m;
  if (q >= log2u) {
    if (q - log2u > 30) return {};
    m = M << (q - log2u);
  } else {
    const int drop = log2u - q;
    if (drop > 24) {
      if (M != 0) return {};
      m = 0;
    } else {
      if ((M & ((std::int64_t{1} << drop) - 1)) != 0) return {};
      m = M >> drop;
    }
  }
  return {true, (bits >> 31) ? -m : m};
}

bool Inside(const Region& r, float s, std::int64_t* m = nullptr) {
  const Multiple x = InUnits(s, r.log2u);
  if (!x.ok || x.m < r.low || x.m > r.high) return false;
  if (m != nullptr) *m = x.m;
  return true;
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
  if (passes >= limit) return;
  float prev = sum;
  float cur = CheckedSum(term, prev);
  if (SameSingle(cur, prev)) return;
  sum = cur;
  ++passes;
  while (passes < limit) {
    const float next = CheckedSum(term, cur);
    if (SameSingle(next, cur)) return;
    sum = next;
    ++passes;
    // prev -> cur and cur -> next both in one region: from next on every pass adds D = next - cur
    // while S + t stays in it. m + j*d must stay within [low, high] for the passes j = 0..K-1.
    const Region r = RegionOf(cur, term);
    std::int64_t m_next = 0, m_cur = 0;
    const bool affine = r.valid && Inside(r, prev) && Inside(r, cur, &m_cur) && Inside(r, next, &m_next);
    if (affine && m_next != m_cur) {  // (equal only for -0 and +0)
      const std::int64_t d = m_next - m_cur;
      const std::int64_t last_j = d > 0 ? (r.high - m_next) / d : (m_next - r.low) / -d;
      const std::int64_t K = std::min(last_j + 1, limit - passes);
      if (K <= 0) continue;
      const Extended D = Subtract(FromSingle(next), FromSingle(cur));
      // Exact: K < 2^26 and D a multiple of u below 2^26 units, and every sum is a single.
      prev = StoreSingle(Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(K - 1)), D)));
      cur = StoreSingle(Add(FromSingle(next), Multiply(FromUint64(static_cast<std::uint64_t>(K)), D)));
      sum = cur;
      passes += K;
    } else {
      prev = cur;
      cur = next;
    }
  }
}

}  // namespace torvek::series::summation
