// Natural numbers, the interval evaluations of log2(x) and 2^x - 1, and the rounding of an
// interval to Extended.
#include "arith/soft/multiprecision.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <iterator>
#include <utility>

namespace torvek::arith::soft::mp {

const std::uint64_t kLn2Limbs[17] = {
    0x07f4ca11fb5bfb90u, 0xda2d97c50f3fd5c6u, 0x655fa1872f20e3a2u, 0xf5dfa6bd38303248u, 0x72ce87b19d6548cau,
    0x256fa0ec7657f74bu, 0xb9ea9bc3b136603bu, 0x1acbda11317c387eu, 0x3e96ca16224ae8c5u, 0x27573b291169b825u,
    0xed2eae35c1382144u, 0x559552fb4afa1b10u, 0xe7b876206debac98u, 0x8a0d175b8baafa2bu, 0x40f343267298b62du,
    0xc9e3b39803f2f6afu, 0xb17217f7d1cf79abu,
};

// --- Natural --------------------------------------------------------------------------------------

Natural::Natural(std::uint64_t value) {
  if (value != 0) limbs_.push_back(value);
}

Natural::Natural(U128 value) {
  limbs_ = {value.lo, value.hi};
  Trim();
}

Natural Natural::PowerOfTwo(int n) {
  assert(n >= 0);
  Natural r;
  r.limbs_.assign(static_cast<std::size_t>(n / 64) + 1, 0);
  r.limbs_.back() = std::uint64_t{1} << (n % 64);
  return r;
}

Natural Natural::FromLimbs(const std::uint64_t* limbs, std::size_t count) {
  Natural r;
  r.limbs_.assign(limbs, limbs + count);
  r.Trim();
  return r;
}

void Natural::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

int Natural::BitLength() const {
  if (limbs_.empty()) return 0;
  return static_cast<int>(limbs_.size()) * 64 - std::countl_zero(limbs_.back());
}

U128 Natural::Bits128(int from) const {
  assert(from >= 0);
  const auto limb = [this](std::size_t i) { return i < limbs_.size() ? limbs_[i] : 0; };
  const std::size_t word = static_cast<std::size_t>(from / 64);
  const int bit = from % 64;
  std::uint64_t w0 = limb(word), w1 = limb(word + 1), w2 = limb(word + 2);
  if (bit == 0) return U128{w1, w0};
  return U128{(w1 >> bit) | (w2 << (64 - bit)), (w0 >> bit) | (w1 << (64 - bit))};
}

bool Natural::AnyBitBelow(int n) const {
  const std::size_t whole = static_cast<std::size_t>(n / 64);
  for (std::size_t i = 0; i < whole && i < limbs_.size(); ++i) {
    if (limbs_[i] != 0) return true;
  }
  const int bit = n % 64;
  return bit != 0 && whole < limbs_.size() && (limbs_[whole] & ((std::uint64_t{1} << bit) - 1)) != 0;
}

int Compare(const Natural& a, const Natural& b) {
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

Natural operator+(const Natural& a, const Natural& b) {
  const Natural& longer = a.limbs_.size() >= b.limbs_.size() ? a : b;
  const Natural& shorter = a.limbs_.size() >= b.limbs_.size() ? b : a;
  Natural r;
  r.limbs_.resize(longer.limbs_.size() + 1);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < longer.limbs_.size(); ++i) {
    const std::uint64_t s = i < shorter.limbs_.size() ? shorter.limbs_[i] : 0;
    const U128 sum = Add(Add(U128{0, longer.limbs_[i]}, U128{0, s}), U128{0, carry});
    r.limbs_[i] = sum.lo;
    carry = sum.hi;
  }
  r.limbs_.back() = carry;
  r.Trim();
  return r;
}

Natural operator-(const Natural& a, const Natural& b) {
  assert(Compare(a, b) >= 0);
  Natural r = a;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < r.limbs_.size(); ++i) {
    const std::uint64_t s = i < b.limbs_.size() ? b.limbs_[i] : 0;
    const std::uint64_t d = r.limbs_[i] - s;
    const std::uint64_t next_borrow = (r.limbs_[i] < s || d < borrow) ? 1 : 0;
    r.limbs_[i] = d - borrow;
    borrow = next_borrow;
  }
  assert(borrow == 0);
  r.Trim();
  return r;
}

Natural operator*(const Natural& a, const Natural& b) {
  if (a.IsZero() || b.IsZero()) return Natural{};
  Natural r;
  r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
      // a_i * b_j + r_(i+j) + carry < 2^128: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
      const U128 t = Add(Add(Mul64(a.limbs_[i], b.limbs_[j]), U128{0, r.limbs_[i + j]}), U128{0, carry});
      r.limbs_[i + j] = t.lo;
      carry = t.hi;
    }
    r.limbs_[i + b.limbs_.size()] = carry;
  }
  r.Trim();
  return r;
}

Natural ShiftLeft(const Natural& a, int n) {
  assert(n >= 0);
  if (a.IsZero()) return a;
  const std::size_t words = static_cast<std::size_t>(n / 64);
  const int bits = n % 64;
  Natural r;
  r.limbs_.assign(a.limbs_.size() + words + 1, 0);
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    r.limbs_[i + words] |= a.limbs_[i] << bits;
    if (bits != 0) r.limbs_[i + words + 1] = a.limbs_[i] >> (64 - bits);
  }
  r.Trim();
  return r;
}

Natural ShiftRightFloor(const Natural& a, int n) {
  assert(n >= 0);
  const std::size_t words = static_cast<std::size_t>(n / 64);
  if (words >= a.limbs_.size()) return Natural{};
  const int bits = n % 64;
  Natural r;
  r.limbs_.assign(a.limbs_.size() - words, 0);
  for (std::size_t i = 0; i < r.limbs_.size(); ++i) {
    const std::uint64_t low = a.limbs_[i + words];
    const std::uint64_t high = i + words + 1 < a.limbs_.size() ? a.limbs_[i + words + 1] : 0;
    r.limbs_[i] = bits == 0 ? low : (low >> bits) | (high << (64 - bits));
  }
  r.Trim();
  return r;
}

Natural ShiftRightCeil(const Natural& a, int n) {
  Natural r = ShiftRightFloor(a, n);
  return a.AnyBitBelow(n) ? r + Natural{1} : r;
}

Natural Natural::DivideSmall(const Natural& a, std::uint64_t d, bool* inexact) {
  assert(d != 0);
  Natural q;
  q.limbs_.assign(a.limbs_.size(), 0);
  std::uint64_t rem = 0;
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    const Quotient64 step = Divide(U128{rem, a.limbs_[i]}, d);  // rem < d: the quotient fits
    q.limbs_[i] = step.quotient;
    rem = step.remainder;
  }
  q.Trim();
  *inexact = rem != 0;
  return q;
}

Natural DivideFloor(const Natural& a, std::uint64_t d) {
  bool inexact;
  return Natural::DivideSmall(a, d, &inexact);
}

Natural DivideCeil(const Natural& a, std::uint64_t d) {
  bool inexact;
  Natural q = Natural::DivideSmall(a, d, &inexact);
  return inexact ? q + Natural{1} : q;
}

// Long division in base 2^64 (Knuth, TAOCP vol. 2, 4.3.1, algorithm D): the divisor shifted so
// its top limb has its top bit set, then one quotient limb per step, estimated from the top two
// limbs of the remainder and the top limb of the divisor, corrected with the second limb (the
// estimate is then at most one too large), and fixed by one add-back when the subtraction
// borrows.
Natural Natural::DivideExact(const Natural& a, const Natural& b, bool* inexact) {
  assert(!b.IsZero());
  if (b.limbs_.size() == 1) return DivideSmall(a, b.limbs_[0], inexact);
  if (Compare(a, b) < 0) {
    *inexact = !a.IsZero();
    return Natural{};
  }
  const std::size_t n = b.limbs_.size(), m = a.limbs_.size() - n;
  const int s = std::countl_zero(b.limbs_.back());
  std::vector<std::uint64_t> d(n), r(a.limbs_.size() + 1);
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = (b.limbs_[i] << s) | (s != 0 && i > 0 ? b.limbs_[i - 1] >> (64 - s) : 0);
  }
  for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
    r[i] = (a.limbs_[i] << s) | (s != 0 && i > 0 ? a.limbs_[i - 1] >> (64 - s) : 0);
  }
  r[a.limbs_.size()] = s != 0 ? a.limbs_.back() >> (64 - s) : 0;

  Natural q;
  q.limbs_.assign(m + 1, 0);
  const std::uint64_t top = d[n - 1], second = d[n - 2];
  for (std::size_t j = m + 1; j-- > 0;) {
    // Estimate: (r[j+n] r[j+n-1]) / top, r[j+n] <= top.
    std::uint64_t qhat, rhat;
    bool rhat_fits = true;
    if (r[j + n] >= top) {
      qhat = ~std::uint64_t{0};
      // rhat = (r[j+n] r[j+n-1]) - qhat * top = r[j+n-1] + top when r[j+n] = top.
      const U128 sum = Add(U128{0, r[j + n - 1]}, U128{0, top});
      rhat = sum.lo;
      rhat_fits = sum.hi == 0;
    } else {
      const Quotient64 e = Divide(U128{r[j + n], r[j + n - 1]}, top);
      qhat = e.quotient;
      rhat = e.remainder;
    }
    while (rhat_fits && Less(U128{rhat, r[j + n - 2]}, Mul64(qhat, second))) {
      --qhat;
      const U128 sum = Add(U128{0, rhat}, U128{0, top});
      rhat = sum.lo;
      rhat_fits = sum.hi == 0;
    }
    // r[j .. j+n] -= qhat * d.
    std::uint64_t carry = 0, borrow = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const U128 p = Add(Mul64(qhat, d[i]), U128{0, carry});
      carry = p.hi;
      const std::uint64_t t = r[i + j] - p.lo;
      const std::uint64_t b1 = r[i + j] < p.lo ? 1 : 0;
      r[i + j] = t - borrow;
      borrow = b1 | (t < borrow ? 1 : 0);
    }
    const std::uint64_t t = r[j + n] - carry;
    const std::uint64_t b1 = r[j + n] < carry ? 1 : 0;
    r[j + n] = t - borrow;
    borrow = b1 | (t < borrow ? 1 : 0);
    if (borrow != 0) {  // qhat was one too large: add d back
      --qhat;
      std::uint64_t c = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const U128 sum = Add(Add(U128{0, r[i + j]}, U128{0, d[i]}), U128{0, c});
        r[i + j] = sum.lo;
        c = sum.hi;
      }
      r[j + n] += c;  // the carry out cancels the borrow
    }
    q.limbs_[j] = qhat;
  }
  q.Trim();
  *inexact = std::any_of(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint64_t w) { return w != 0; });
  return q;
}

Natural DivideFloor(const Natural& a, const Natural& b) {
  bool inexact;
  return Natural::DivideExact(a, b, &inexact);
}

Natural DivideCeil(const Natural& a, const Natural& b) {
  bool inexact;
  Natural q = Natural::DivideExact(a, b, &inexact);
  return inexact ? q + Natural{1} : q;
}

// --- Series ----------------------------------------------------------------------------------------

namespace {

// Bounds on a positive real in fixed point: [lo, hi] * 2^-bits, for a `bits` named by the caller.
struct Fixed {
  Natural lo, hi;
};

// G(w) = sum over k >= 0 of w^k / (2k + 1), so that atanh(s) = s G(s^2), for w given as
// [w.lo, w.hi] * 2^-bits with w.hi * 2^-bits <= 1/8. The result in fixed point of the same bits.
// Lower bound: every power and quotient rounded down, the series cut off (its terms are
// positive). Upper bound: everything rounded up, and the cut-off tail bounded by twice its first
// term: the terms after it fall by the factor w <= 1/8, so the tail is at most term / (1 - w).
Fixed AtanhSeries(const Fixed& w, int bits) {
  Fixed g;
  Natural power = Natural::PowerOfTwo(bits);
  for (std::uint64_t k = 0; !power.IsZero(); ++k) {
    g.lo = g.lo + DivideFloor(power, 2 * k + 1);
    power = ShiftRightFloor(power * w.lo, bits);
  }
  power = Natural::PowerOfTwo(bits);
  const Natural one{1};
  for (std::uint64_t k = 0;; ++k) {
    if (Compare(power, one) <= 0) {  // the rest: at most 2 * power, power >= the next term
      g.hi = g.hi + power + power;
      break;
    }
    g.hi = g.hi + DivideCeil(power, 2 * k + 1);
    power = ShiftRightCeil(power * w.hi, bits);
  }
  return g;
}

// ln 2 = 2 atanh(1/3) = (2/3) G(1/9), in fixed point of `bits` bits: from the table up to its
// precision, from the series beyond.
Fixed Ln2(int bits) {
  if (bits <= kLn2Bits) {
    Natural lo = ShiftRightFloor(Natural::FromLimbs(kLn2Limbs, std::size(kLn2Limbs)), kLn2Bits - bits);
    Natural hi = lo + Natural{1};
    return Fixed{std::move(lo), std::move(hi)};
  }
  const Natural one = Natural::PowerOfTwo(bits);
  const Fixed w{DivideFloor(one, 9), DivideCeil(one, 9)};
  const Fixed g = AtanhSeries(w, bits);
  return Fixed{DivideFloor(g.lo + g.lo, 3), DivideCeil(g.hi + g.hi, 3)};
}

}  // namespace

// log2 x = e + log2 m, where x = m * 2^e with sqrt(1/2) <= m < sqrt(2), and
//   ln m = 2 atanh(s) = 2 s G(s^2),   s = (m - 1) / (m + 1),   |s| <= 3 - 2 sqrt(2) < 0.172,
// so |log2 m| = 2 t G(w) / (u ln 2) with t = |m - 1|, u = m + 1, w = t^2 / u^2 < 0.0295.
// t and u are exact integers (m is the significand); G and ln 2 are bounded in fixed point, and
// the quotient is bounded once each way. Since t is exact, the relative width stays small however
// close m is to 1: near x = 1 the bound is relative, not absolute.
Interval Log2Interval(Extended x, int precision) {
  assert(precision >= 64);
  assert(!SignOf(x) && BiasedExponentOf(x) <= kMaxBiasedExponent && x.significand != 0);
  const Normalized n = Normalize(x);
  assert(n.significand != kIntegerBit);  // a power of two has an exact logarithm
  // m = M / 2^64 with M = X * 2 (m = X / 2^63 below sqrt 2) or M = X (m = X / 2^64, e one up).
  // m >= sqrt(2) exactly when X^2 >= 2^127.
  int e = n.exponent;
  Natural big_m{U128{0, n.significand}};
  if (Mul64(n.significand, n.significand).hi >> 63 != 0) {
    ++e;
  } else {
    big_m = ShiftLeft(big_m, 1);
  }
  const Natural two64 = Natural::PowerOfTwo(64);
  const bool m_below_one = Compare(big_m, two64) < 0;
  const Natural t = m_below_one ? two64 - big_m : big_m - two64;
  const Natural u = big_m + two64;
  assert(!t.IsZero());

  const int bits = precision + 16;  // G and ln 2 to 2^-bits: G >= 1 and ln 2 > 1/2
  const Natural t2 = t * t, u2 = u * u;
  const Fixed w{DivideFloor(ShiftLeft(t2, bits), u2), DivideCeil(ShiftLeft(t2, bits), u2)};
  const Fixed g = AtanhSeries(w, bits);
  const Fixed ln2 = Ln2(bits);

  // |log2 m| >= 2 t / (u ln 2) > t / 2^65 >= 2^(BitLength(t) - 66): `frac` fraction bits give
  // the quotient at least precision + 8 significant bits.
  const int frac = precision + 8 + 66 - t.BitLength();
  const Natural num_lo = ShiftLeft(t * g.lo, frac + 1), num_hi = ShiftLeft(t * g.hi, frac + 1);
  const Natural q_lo = DivideFloor(num_lo, u * ln2.hi);
  const Natural q_hi = DivideCeil(num_hi, u * ln2.lo);

  Interval r;
  r.exponent = -frac;
  if (e == 0) {  // log2 x = log2 m
    r.negative = m_below_one;
    r.lo = q_lo;
    r.hi = q_hi;
    return r;
  }
  // |e| >= 1 > |log2 m|: log2 x has the sign of e, and |log2 x| = |e| +- |log2 m|.
  const Natural whole = ShiftLeft(Natural{static_cast<std::uint64_t>(e < 0 ? -e : e)}, frac);
  r.negative = e < 0;
  if ((e < 0) == m_below_one) {
    r.lo = whole + q_lo;
    r.hi = whole + q_hi;
  } else {
    r.lo = whole - q_hi;
    r.hi = whole - q_lo;
  }
  return r;
}

// 2^x - 1 = expm1(t) = t g(t), t = x ln 2 <= 0.35, g(t) = sum over k >= 0 of t^k / (k + 1)!.
// x = X 2^(e - 63) is exact; t is bounded in fixed point, g too (its terms are positive and fall
// by the factor t / (k + 2) <= 0.18, so the cut-off tail is below twice its first term), and the
// product x ln 2 g is formed from the exact X, so the bound is relative for every x down to the
// subnormals.
Interval Exp2m1Interval(Extended x, int precision) {
  assert(precision >= 64);
  assert(!SignOf(x) && x.significand != 0);
  const Normalized n = Normalize(x);
  assert(n.exponent <= -2 || (n.exponent == -1 && n.significand == kIntegerBit));
  const int bits = precision + 16;
  const Fixed ln2 = Ln2(bits);
  const Natural big_x{U128{0, n.significand}};
  // t = X ln2 2^(e - 63), in fixed point of `bits` bits: shift X ln2 (2 bits fractions) right.
  const int shift = 63 - n.exponent;  // >= 64
  const Fixed t{ShiftRightFloor(big_x * ln2.lo, shift), ShiftRightCeil(big_x * ln2.hi, shift)};

  Fixed g;
  Natural term = Natural::PowerOfTwo(bits);
  for (std::uint64_t k = 0; !term.IsZero(); ++k) {  // term = t^k / (k + 1)!
    g.lo = g.lo + term;
    term = DivideFloor(ShiftRightFloor(term * t.lo, bits), k + 2);
  }
  term = Natural::PowerOfTwo(bits);
  const Natural one{1};
  for (std::uint64_t k = 0;; ++k) {
    if (Compare(term, one) <= 0) {
      g.hi = g.hi + term + term;
      break;
    }
    g.hi = g.hi + term;
    term = DivideCeil(ShiftRightCeil(term * t.hi, bits), k + 2);
  }

  // 2^x - 1 = X 2^(e - 63) ln2 g in [X ln2.lo g.lo, X ln2.hi g.hi] 2^(e - 63 - 2 bits).
  Interval r;
  r.negative = false;
  r.lo = big_x * ln2.lo * g.lo;
  r.hi = big_x * ln2.hi * g.hi;
  r.exponent = n.exponent - 63 - 2 * bits;
  return r;
}

// --- Rounding an interval ----------------------------------------------------------------------------

namespace {

// v * 2^exponent rounded to Extended by RoundPack: its top 128 bits and a sticky bit.
Extended RoundNatural(bool negative, const Natural& v, int exponent) {
  const int length = v.BitLength();
  assert(length > 0);
  U128 top;
  bool sticky = false;
  if (length >= 128) {
    top = v.Bits128(length - 128);
    sticky = v.AnyBitBelow(length - 128);
  } else {
    top = ShiftLeft(v.Bits128(0), 128 - length);
  }
  return RoundPack(negative, exponent + length - 1, top, sticky);
}

}  // namespace

std::optional<Extended> RoundIfDecided(const Interval& v) {
  assert(!v.lo.IsZero() && Compare(v.lo, v.hi) <= 0);
  // RoundPack raises the overflow flag for an end that overflows; only the decided result may
  // leave it raised.
  const std::uint8_t flags = FailureFlags();
  const Extended lo = RoundNatural(v.negative, v.lo, v.exponent);
  const Extended hi = RoundNatural(v.negative, v.hi, v.exponent);
  ClearFailureFlags();
  RaiseFlags(flags);
  if (!(lo == hi)) return std::nullopt;
  if (BiasedExponentOf(lo) == kExponentMask) RaiseFlags(kOverflowFlag);
  return lo;
}

}  // namespace torvek::arith::soft::mp
