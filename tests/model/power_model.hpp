// Reference model of the power A^n in MPFR: every step of the computation rounded exactly as the
// Extended format rounds, FYL2X and F2XM1 correctly rounded.
//
// It owns nothing of the program. Each step is written out on MPFR numbers with the Extended
// format's precision (64 bits) and exponent range (subnormals down to 2^-16445, emulated with
// mpfr_subnormalize), so that a fault in any step of the program's power (or a change of the
// order of its steps) shows up as a different result:
//   case table; negative base: integral exponent below 2^64, odd or even;
//   y = RN(n * log2 |A|)                      one rounding of the exact product (Ziv's loop)
//   |y| >= 32767.5: y < 0 gives +0, y > 0 overflows
//   i = RN-integer(y), ties to even; f = y - i (exact)
//   r = RN(RN(2^|f| - 1) + 1)                 F2XM1 rounded once, then the addition
//   f < 0: r = RN(1 / r)
//   i != 0: r = RN(r * 2^i)                   exact, or a subnormal rounded once, or an overflow
//   odd power of a negative base: r = -r
// The two primitives can be replaced by the caller (Primitives): the x87 backend's own FYL2X and
// F2XM1 results are fed in to check the rest of its power step by step.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gmp_words.hpp"

namespace torvek::model {

struct Bits80 {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  friend bool operator==(Bits80, Bits80) = default;
};

// The power's outcome: a value, or the run-time error 5 or 6.
struct PowerOutcome {
  int error = 0;  // 0, 5 or 6
  Bits80 value;
  friend bool operator==(const PowerOutcome&, const PowerOutcome&) = default;
};

namespace detail {

// The Extended exponent range in MPFR's convention (x = 0.1b... * 2^e): the largest finite value
// is just below 2^16384; the smallest subnormal is 2^-16445 = 0.1b * 2^-16444.
constexpr mpfr_exp_t kEmax = 16384;
constexpr mpfr_exp_t kEmin = -16444;

// The Extended range for MPFR while an object lives; the previous range after.
class ExtendedRange {
 public:
  ExtendedRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(kEmin);
    mpfr_set_emax(kEmax);
  }
  ~ExtendedRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

 private:
  mpfr_exp_t emin_, emax_;
};

// A number of `precision` bits that frees itself.
class Number {
 public:
  explicit Number(mpfr_prec_t precision = 64) { mpfr_init2(x_, precision); }
  ~Number() { mpfr_clear(x_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_ptr get() { return x_; }
  mpfr_srcptr get() const { return x_; }

 private:
  mpfr_t x_;
};

// The value of 80 bits into a 64-bit number (exact).
inline void Load(mpfr_ptr out, Bits80 b) {
  const int field = b.sign_exponent & 0x7FFF;
  const bool negative = (b.sign_exponent & 0x8000) != 0;
  if (field == 0x7FFF) {
    if (b.significand == (std::uint64_t{1} << 63)) mpfr_set_inf(out, negative ? -1 : 1);
    else mpfr_set_nan(out);
    return;
  }
  mpz_t m;
  mpz_init(m);
  mpz_import(m, 1, -1, sizeof b.significand, 0, 0, &b.significand);
  mpfr_set_z_2exp(out, m, (field == 0 ? 1 : field) - 16383 - 63, MPFR_RNDN);  // exact: 64 bits
  mpz_clear(m);
  if (negative) mpfr_neg(out, out, MPFR_RNDN);
}

// The 80 bits of a number that is an Extended value (64 bits or fewer, within the range).
inline Bits80 Store(mpfr_srcptr x) {
  Bits80 b;
  const bool negative = mpfr_signbit(x) != 0;
  if (mpfr_inf_p(x)) {
    b.significand = std::uint64_t{1} << 63;
    b.sign_exponent = 0x7FFF;
  } else if (!mpfr_zero_p(x)) {
    mpz_t m;
    mpz_init(m);
    mpfr_exp_t e = mpfr_get_z_2exp(m, x);  // x = m * 2^e
    // Normalize m to 64 bits: x = m' * 2^(e'), 2^63 <= m' < 2^64.
    const long bits = static_cast<long>(mpz_sizeinbase(m, 2));
    if (mpz_sgn(m) < 0) mpz_neg(m, m);
    if (bits < 64) {
      mpz_mul_2exp(m, m, static_cast<mp_bitcnt_t>(64 - bits));
      e -= 64 - bits;
    } else if (bits > 64) {
      mpz_fdiv_q_2exp(m, m, static_cast<mp_bitcnt_t>(bits - 64));  // exact: x has 64 bits
      e += bits - 64;
    }
    long biased = e + 63 + 16383;
    if (biased <= 0) {  // a subnormal: significand * 2^-16445
      mpz_fdiv_q_2exp(m, m, static_cast<mp_bitcnt_t>(1 - biased));
      biased = 0;
    }
    b.significand = LowWord(m);
    b.sign_exponent = static_cast<std::uint16_t>(biased);
    mpz_clear(m);
  }
  if (negative) b.sign_exponent |= 0x8000;
  return b;
}

// The precision the Extended format has at the magnitude of x: 64 bits, fewer below the normal
// range (the last place of a subnormal is 2^-16445).
inline mpfr_prec_t PrecisionAt(mpfr_srcptr x) {
  const mpfr_exp_t e = mpfr_get_exp(x);  // x in [2^(e-1), 2^e)
  if (e - 1 >= -16382) return 64;
  return static_cast<mpfr_prec_t>(64 - (-16382 - (e - 1)));
}

// MPFR's widest exponent range while an object lives (the Ziv loops' intermediates can lie
// below the Extended range); the previous range after.
class WideRange {
 public:
  WideRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~WideRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

 private:
  mpfr_exp_t emin_, emax_;
};

// Rounds an approximation of an irrational number, with an error below 2^(EXP(x) -
// correct_bits), to Extended, if that is decided; nullopt when the error interval holds a
// rounding boundary. Runs in the wide range.
inline std::optional<Bits80> RoundApproximation(mpfr_srcptr x, mpfr_prec_t correct_bits) {
  const bool negative = mpfr_signbit(x) != 0;
  const std::uint16_t sign = negative ? 0x8000 : 0;
  if (mpfr_zero_p(x)) return std::nullopt;  // an approximation of zero decides nothing
  if (!mpfr_can_round(x, correct_bits, MPFR_RNDN, MPFR_RNDZ, 64 + 1)) return std::nullopt;
  if (mpfr_get_exp(x) > kEmax) return Bits80{std::uint64_t{1} << 63, static_cast<std::uint16_t>(0x7FFF | sign)};
  const mpfr_prec_t target = PrecisionAt(x);
  if (target < 1) {
    // Below 2^-16445 and at least 2^-16446 in magnitude: above the midpoint 2^-16446 (an
    // irrational is no midpoint), so the smallest subnormal; below 2^-16446: zero.
    if (target == 0) return Bits80{1, sign};
    return Bits80{0, sign};
  }
  if (target < 64 && !mpfr_can_round(x, correct_bits, MPFR_RNDN, MPFR_RNDZ, target + 1)) return std::nullopt;
  Number r(target);
  mpfr_set(r.get(), x, MPFR_RNDN);
  if (mpfr_get_exp(r.get()) > kEmax) return Bits80{std::uint64_t{1} << 63, static_cast<std::uint16_t>(0x7FFF | sign)};
  return Store(r.get());
}

}  // namespace detail

// n * log2(x) rounded once to Extended, for a positive finite x and a finite n.
inline Bits80 CorrectFyl2x(Bits80 n, Bits80 x) {
  using detail::Number;
  detail::WideRange wide;
  Number nn(64), xx(64);
  detail::Load(nn.get(), n);
  detail::Load(xx.get(), x);
  if (mpfr_zero_p(nn.get())) {
    // y * log2(x) with y = 0: a zero whose sign is the product's (log2(x) < 0 for x < 1).
    const bool negative = (mpfr_signbit(nn.get()) != 0) != (mpfr_cmp_ui(xx.get(), 1) < 0);
    return Bits80{0, static_cast<std::uint16_t>(negative ? 0x8000 : 0)};
  }
  // A power of two: log2(x) is an integer and the product is exact in 128 bits.
  if (mpfr_cmp_ui_2exp(xx.get(), 1, mpfr_get_exp(xx.get()) - 1) == 0) {
    const long k = mpfr_get_exp(xx.get()) - 1;
    detail::ExtendedRange range;
    Number y(64);
    const int t = mpfr_mul_si(y.get(), nn.get(), k, MPFR_RNDN);
    if (mpfr_zero_p(y.get())) {  // log2(1) = +0: the zero has the sign of n
      return Bits80{0, static_cast<std::uint16_t>(mpfr_signbit(nn.get()) ? 0x8000 : 0)};
    }
    mpfr_subnormalize(y.get(), t, MPFR_RNDN);
    return detail::Store(y.get());
  }
  // Otherwise log2(x) is irrational, so is the product, and Ziv's loop ends. L = log2(x) with
  // error <= 1/2 ulp(L); t = n * L rounded: error <= 1/2 ulp(t) + |n| * 1/2 ulp(L) <= 1.5 ulp(t)
  // (|n * L| and |t| share their exponent up to one), below 2^(EXP(t) - p + 2).
  for (mpfr_prec_t p = 160;; p *= 2) {
    Number l(p), t(p);
    mpfr_log2(l.get(), xx.get(), MPFR_RNDN);
    mpfr_mul(t.get(), l.get(), nn.get(), MPFR_RNDN);
    if (auto r = detail::RoundApproximation(t.get(), p - 2)) return *r;
  }
}

// 2^f - 1 rounded once to Extended, for 0 <= f <= 0.5.
inline Bits80 CorrectF2xm1(Bits80 f) {
  using detail::Number;
  detail::WideRange wide;
  Number ff(64);
  detail::Load(ff.get(), f);
  if (mpfr_zero_p(ff.get())) return f;  // 2^0 - 1 = 0, the zero as given
  // 2^f - 1 = expm1(f ln 2), irrational for every rational f in (0, 0.5]. c = ln 2 and u = f * c
  // with relative errors <= 2^-p each, expm1(u) with 1/2 ulp; expm1's condition number on
  // [0, 0.35] is below 1.2, so the relative error stays below 4 * 2^-p: 2^(EXP - p + 3).
  for (mpfr_prec_t p = 160;; p *= 2) {
    Number c(p), u(p), e(p);
    mpfr_const_log2(c.get(), MPFR_RNDN);
    mpfr_mul(u.get(), c.get(), ff.get(), MPFR_RNDN);
    mpfr_expm1(e.get(), u.get(), MPFR_RNDN);
    if (auto r = detail::RoundApproximation(e.get(), p - 3)) return *r;
  }
}

// The primitives the power is made of; the correctly rounded ones by default.
struct Primitives {
  std::function<Bits80(Bits80 n, Bits80 x)> fyl2x = CorrectFyl2x;
  std::function<Bits80(Bits80 f)> f2xm1 = CorrectF2xm1;
};

// A^n by the steps listed above.
inline PowerOutcome ModelPower(Bits80 base, Bits80 exponent, const Primitives& primitives = {}) {
  using detail::Number;
  Number a(64), n(64);
  detail::Load(a.get(), base);
  detail::Load(n.get(), exponent);
  const Bits80 one{std::uint64_t{1} << 63, 16383};
  // The case table.
  if (mpfr_zero_p(n.get())) return PowerOutcome{0, one};
  if (mpfr_zero_p(a.get())) {
    if (mpfr_sgn(n.get()) > 0) return PowerOutcome{0, Bits80{}};
    return PowerOutcome{5, {}};
  }
  // A negative base: the exponent an integer below 2^64 in magnitude.
  bool negate = false;
  if (mpfr_sgn(a.get()) < 0) {
    if (!mpfr_integer_p(n.get())) return PowerOutcome{5, {}};
    Number limit(64);
    mpfr_set_ui_2exp(limit.get(), 1, 64, MPFR_RNDN);
    if (mpfr_cmpabs(n.get(), limit.get()) >= 0) return PowerOutcome{5, {}};
    Number half(64);
    mpfr_div_2ui(half.get(), n.get(), 1, MPFR_RNDN);  // exact
    negate = !mpfr_integer_p(half.get());
    mpfr_neg(a.get(), a.get(), MPFR_RNDN);
  }
  // y = n * log2 |A|.
  Bits80 abs_a = base;
  abs_a.sign_exponent &= 0x7FFF;
  const Bits80 y_bits = primitives.fyl2x(exponent, abs_a);
  detail::ExtendedRange range;
  Number y(64);
  detail::Load(y.get(), y_bits);
  // The range rule.
  Number bound(64);
  mpfr_set_d(bound.get(), 32767.5, MPFR_RNDN);
  if (mpfr_cmpabs(y.get(), bound.get()) >= 0) {
    if (mpfr_sgn(y.get()) < 0) return PowerOutcome{0, Bits80{}};
    return PowerOutcome{6, {}};
  }
  // The split.
  Number i(64), f(64);
  mpfr_rint(i.get(), y.get(), MPFR_RNDN);          // ties to even
  mpfr_sub(f.get(), y.get(), i.get(), MPFR_RNDN);  // exact
  const bool f_negative = mpfr_sgn(f.get()) < 0;
  // The fraction's power.
  Bits80 abs_f = detail::Store(f.get());
  abs_f.sign_exponent &= 0x7FFF;
  Number r(64);
  detail::Load(r.get(), primitives.f2xm1(abs_f));  // the primitive sets its own range
  int t = mpfr_add_ui(r.get(), r.get(), 1, MPFR_RNDN);
  mpfr_subnormalize(r.get(), t, MPFR_RNDN);
  if (f_negative) {
    t = mpfr_ui_div(r.get(), 1, r.get(), MPFR_RNDN);
    mpfr_subnormalize(r.get(), t, MPFR_RNDN);
  }
  // The scaling.
  if (!mpfr_zero_p(i.get())) {
    mpfr_clear_overflow();
    t = mpfr_mul_2si(r.get(), r.get(), mpfr_get_si(i.get(), MPFR_RNDN), MPFR_RNDN);
    if (mpfr_overflow_p() || mpfr_inf_p(r.get())) return PowerOutcome{6, {}};
    mpfr_subnormalize(r.get(), t, MPFR_RNDN);
  }
  if (negate) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
  return PowerOutcome{0, detail::Store(r.get())};
}

inline std::string Hex(Bits80 b) {
  char text[40];
  std::snprintf(text, sizeof text, "%04X:%016llX", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return text;
}

}  // namespace torvek::model
