// FYL2X and F2XM1 correctly rounded on the x87: y * log2(x) and 2^f - 1 rounded once to the
// nearest Extended, in every case, at about the cost of the processor's own instructions (the
// figures: doc/performance.md).
//
// The processor's FYL2X and F2XM1 are within one unit in the last place, but which of the two
// neighbours they give differs from processor to processor (and from the software backend), so
// the printed sum of a run could depend on the computer. These give the one correct answer. Each
// is a fast path in x87 arithmetic (64-bit precision, round to nearest: the run's settings, which
// every caller holds), whose result is an unevaluated sum hi + lo with a proven error bound; a
// rounding test (Decide) that returns RN(hi + lo) when the bound shows it is the correct rounding
// of the exact value; and, for the few cases it cannot decide, the software backend's exact
// FYL2X and F2XM1 (arith/soft/log2.hpp, exp2.hpp), reached through the 80 bits.
//
// Contract:
//  - CorrectFyl2x(y, prepared x): y * log2(x) correctly rounded for finite y and positive finite x
//    (subnormals included); a zero result has the sign of y xor (x < 1), as the x87 gives it; a
//    result beyond the range is infinity with the overflow flag raised, as the instruction does.
//    The fast path takes every y that is a single below 2^127 (the program's exponents that give
//    a power inside the range); other y go to the software path.
//  - CorrectF2xm1(f): 2^f - 1 correctly rounded for 0 <= f <= 0.5 (subnormals included); +0 and -0
//    give themselves. The fast path takes 2^-60 <= f <= 0.5.
//  - Both need the run's settings in force (64-bit precision, nearest, every exception masked): a
//    RunSettingsScope of the caller, as for every other operation. No failure flag is raised but
//    FYL2X's overflow. The results do not depend on the SSE settings (MXCSR): no value is computed
//    with SSE on the way.
//  - CorrectPreparedLog2(x) computes log2 x to 128 bits by the software backend, once per x (far
//    more than a product costs: doc/performance.md); it is immutable, so threads may share it.
//  - Portable across the x87 targets: x86-64 (Linux, and Windows through mingw-w64) and i386. The
//    fast paths are x87 instructions only; the slow paths use the software backend, with the
//    program's portable 128-bit integers (arith/u128.hpp: no unsigned __int128 where the target
//    has none).
//
// The x87 registers an asm statement below uses beyond its operands are declared as clobbers, as
// each compiler reads them: GCC takes a clobbered stack register to be one that must be empty
// when the statement begins (so they are named from st(7) up, and the caller's values stay on
// the stack above them); clang takes them to be the places right below the outputs (so they are
// named from st(2) down, and clang moves the caller's values out of the way).
#if defined(__clang__)
#define TORVEK_X87_TWO_MORE "st(2)", "st(3)"
#define TORVEK_X87_FOUR_MORE "st(2)", "st(3)", "st(4)"
#else
#define TORVEK_X87_TWO_MORE "st(6)", "st(7)"
#define TORVEK_X87_FOUR_MORE "st(4)", "st(5)", "st(6)", "st(7)"
#endif

// Notation for the proofs below: RN is rounding to the nearest Extended (64-bit significand),
// ties to even; u = 2^-64, so that |RN(z) - z| <= u|z| for every z in the normal range (all the
// values met on the fast paths lie far inside it: between 2^-400 and 2^200). RN is monotone.
#pragma once

#include <cstdint>

#include "arith/soft/log2.hpp"
#include "arith/x87/x87_extended.hpp"

namespace torvek::arith::x87 {

// --- The rounding test ---------------------------------------------------------------------------

// Decide(hi, lo, kappa): the fast paths' rounding test. Given an approximation hi + lo (an exact
// real sum of two Extended values) of an exact value v with |v - (hi + lo)| <= delta, it forms
//   d = RN(hi * kappa),  lp = RN(lo + d),  lm = RN(lo - d),  sp = RN(hi + lp),  sm = RN(hi + lm)
// and, when sp = sm, that is RN(v).
//
// Proof. Let D = |d|; {lp, lm} = {RN(lo + D), RN(lo - D)} whatever the sign of hi. From
// |RN(z) - z| <= u|z|: RN(lo + D) >= lo + D - u(|lo| + D) and RN(lo - D) <= lo - D + u(|lo| + D).
// If D(1 - u) >= delta + u|lo|, the two ends enclose lo +- delta, so
// hi + min(lp, lm) <= v <= hi + max(lp, lm); RN being monotone, RN(v) lies between sp and sm, and
// equal ends fix it. Since D >= |hi| kappa (1 - u), it is enough that
//   kappa |hi| (1 - u)^2 >= delta + u|lo|.
// A caller shows this from a relative bound eps (delta <= eps|v|) and a bound lambda on the low
// part (|lo| <= lambda|v|): then |hi| >= |v| (1 - lambda - eps), and
//   kappa >= (eps + u lambda) / ((1 - lambda - eps) (1 - u)^2)                          (K)
// is enough. The test fails (and the caller takes its slow path) only when hi + lo lies within
// about 2 kappa |hi| of a rounding boundary: about 2 kappa 2^64 of all cases.
//
// In: st(0) = hi, st(1) = lo. Out: st(0) = sp, st(1) = sm. Five x87 operations; the two sums
// last, so the test costs little after lo.
struct Decision {
  Extended sp, sm;
};
[[gnu::always_inline]] inline Decision Decide(Extended hi, Extended lo, const double& kappa) {
  Extended sp, sm;
  asm("fld %%st(0)\n\t"
      "fmull %[kappa]\n\t"  // d, hi, lo
      "fld %%st(2)\n\t"
      "fadd %%st(1), %%st\n\t"   // lo + d, d, hi, lo
      "fxch %%st(3)\n\t"         // lo, d, hi, lo + d
      "fsubp %%st, %%st(1)\n\t"  // lo - d, hi, lo + d      (AT&T fsubp: st(1) = st(0) - st(1))
      "fadd %%st(1), %%st\n\t"   // sm, hi, lo + d
      "fxch %%st(2)\n\t"         // lo + d, hi, sm
      "faddp %%st, %%st(1)\n\t"  // sp, sm
      : "=t"(sp), "=u"(sm)
      : "0"(hi), "1"(lo), [kappa] "m"(kappa)
      : TORVEK_X87_TWO_MORE);
  return {sp, sm};
}

// --- FYL2X ---------------------------------------------------------------------------------------

class CorrectPreparedLog2;
namespace detail {
Extended Fyl2xSlow(Extended y, const CorrectPreparedLog2& x);
}  // namespace detail

// log2 x prepared once for many products: L = log2 x as head + tail, two doubles, and the
// software backend's 128-bit logarithm for the slow path.
//
// The software backend gives L to 128 bits: S 2^(e - 127) with 2^127 <= S < 2^128 (S = 0 for
// x = 1) and |L - S 2^(e - 127)| < 2^(e - 127), exact for a power of two. Then
//   head = (-1)^neg floor(S / 2^88) 2^(e - 39)          the top 40 bits of S, truncated
//   tail = (-1)^neg RN53((S mod 2^88) 2^(e - 127))       the next bits, rounded to a double
// so that head and tail have L's sign (a zero tail too: -0 for x < 1), |tail| < 2^(e - 39) and
//   |L - head - tail| < 2^(e - 127) + 2^(e - 93) <= 2^-93 (1 + 2^-34) |L|      (|L| >= 2^e).
class CorrectPreparedLog2 {
 public:
  // Precondition: x positive and finite.
  explicit CorrectPreparedLog2(Extended x);

  const soft::PreparedLog2& soft() const { return soft_; }
  const double& head() const { return head_; }
  const double& tail() const { return tail_; }

 private:
  soft::PreparedLog2 soft_;
  double head_, tail_;
};

// The fast path's constant kappa for (K) (see CorrectFyl2x).
inline constexpr double kFyl2xKappa = 0x1p-92;

// y * log2(x), correctly rounded.
//
// Fast path, for y a single below 2^127 (at most 24 significant bits, |y| between 2^-149 and
// 2^127, or 0):
//   hi = RN(y head) = y head exactly (24 + 40 bits),   lo = RN(y tail),
// and the approximation hi + lo of v = y L errs by
//   |y L - hi - lo| <= |y| |L - head - tail| + u|y tail| < |y L| 2^-93 (1 + 2^-34 + 2^-10),
// the last term because |tail| < 2^(e - 39) <= 2^-39 |L|. So eps = 2^-92.998, lambda <= 2^-38.9,
// and (K) asks for kappa >= 2^-92.997: kFyl2xKappa = 2^-92 holds it twice over; about
// 2 kappa 2^64 = 2^-27 of the cases are left to the slow path. The products stay far inside the
// range (|hi| < 2^141 and |lo| > 2^-400 when nonzero). Zeros: for y = 0 or x = 1 both products are
// zeros of the sign sign(y) xor (x < 1) (head and tail carry L's sign, +0 for x = 1), and so is
// sp; the test passes (zeros compare equal). A power of two x has tail = +-0 and an exact hi.
namespace detail {

// A fast path's approximation hi + lo and the kappa its rounding test needs (none when the fast
// path does not apply).
struct Approximation {
  Extended hi, lo;
  const double* kappa;
};

[[gnu::always_inline]] inline Approximation Fyl2xApproximation(Extended y, const CorrectPreparedLog2& x) {
  // y is a single when storing it as one (FST m32, which rounds to 24 bits) changes nothing; the
  // store is made below 2^127 only, where it cannot overflow (and raise the flag).
  if (!(Abs(y) < 0x1p127L)) return {y, y, nullptr};
  float narrow;
  asm("fsts %0" : "=m"(narrow) : "t"(y));
  if (static_cast<Extended>(narrow) != y) return {y, y, nullptr};
  Extended hi, lo;
  asm("fld %%st(0)\n\t"
      "fmull %[tail]\n\t"  // y tail, y
      "fxch %%st(1)\n\t"
      "fmull %[head]\n\t"  // y head, y tail
      : "=t"(hi), "=u"(lo)
      : "0"(y), [head] "m"(x.head()), [tail] "m"(x.tail()));
  return {hi, lo, &kFyl2xKappa};
}

// The fast path: true with *result set when the rounding is decided.
[[gnu::always_inline]] inline bool Fast(const Approximation& a, Extended* result) {
  if (a.kappa == nullptr) return false;
  const Decision d = Decide(a.hi, a.lo, *a.kappa);
  if (d.sp != d.sm) return false;
  *result = d.sp;
  return true;
}
[[gnu::always_inline]] inline bool Fyl2xFast(Extended y, const CorrectPreparedLog2& x, Extended* result) {
  return Fast(Fyl2xApproximation(y, x), result);
}

}  // namespace detail

[[gnu::always_inline]] inline Extended CorrectFyl2x(Extended y, const CorrectPreparedLog2& x) {
  Extended r;
  if (detail::Fyl2xFast(y, x, &r)) [[likely]]
    return r;
  return detail::Fyl2xSlow(y, x);
}

// --- F2XM1 ---------------------------------------------------------------------------------------

namespace detail {

// kExp2Table[k], k = 0..256, for 2^(k/512) = 1 + E_k and K_k = 2^(k/512) ln 2:
//   eh = RN53(E_k), el = RN53(E_k - eh)                  |E_k - eh - el| <= 2^-106 E_k
//   k1 = K_k rounded to nearest at 32 significant bits,  k2 = RN53(K_k - k1)
// so |K_k - k1| <= 2^-33 (ln 2 <= K_k < 1), |k2| <= 2^-33 and |K_k - k1 - k2| <= 2^-87. A test
// proves every entry against MPFR. 32 bytes each, 8 KiB in all.
struct Exp2Entry {
  double eh, el, k1, k2;
};
extern const Exp2Entry kExp2Table[257];

// The Taylor coefficients of G(r) = (2^r - 1 - r ln 2) / r^2 = sum over i >= 2 of c_i r^(i-2),
// c_i = (ln 2)^i / i!, rounded to doubles (c2 as two: c2h + c2l to 2^-110); a test proves them
// against MPFR. The constants of the reductions: 2^54 and 3 * 2^21 (singles) and 2^32 + 1.
struct Exp2Constants {
  double c7, c6, c5, c4, c3, c2l, c2h;
  double veltkamp;                      // 2^32 + 1
  float round_to_ninth, round_to_41st;  // 2^54, 3 * 2^21
};
// clang-format off
inline constexpr Exp2Constants kExp2Constants{
    0x1.ffcbfc588b0c7p-17, 0x1.430912f86c787p-13, 0x1.5d87fe78a6731p-10, 0x1.3b2ab6fba4e77p-7,
    0x1.c6b08d704a0cp-5,   -0x1.5e43a53e44da3p-57, 0x1.ebfbdff82c58fp-3,  0x1.00000001p32,
    0x1p54f,               0x1.8p22f};
// clang-format on

Extended F2xm1Slow(Extended f);

}  // namespace detail

// The fast paths' constant kappa for (K) (see CorrectF2xm1).
inline constexpr double kF2xm1Kappa = 0x1p-72;

// The fast paths' x87 programs, as pieces of one asm statement each; the comments give the
// stack after each instruction, top first. AT&T's fsub/fsubr with a register destination other
// than st(0) have the operands the other way round: "fsubrp %st, %st(1)" sets st(1) - st(0).
//
// From f: r = f - k/512 and its split rh + rl, for k >= 1 ...
#define TORVEK_X87_EXP2_REDUCE                \
  "fld %%st(0)\n\t"                           \
  "fadds %[m54]\n\t"                          \
  "fsubs %[m54]\n\t"         /* kd, f */      \
  "fsubrp %%st, %%st(1)\n\t" /* r = f - kd */ \
  "fld %%st(0)\n\t"                           \
  "fadds %[m22]\n\t"                          \
  "fsubs %[m22]\n\t" /* rh, r */              \
  "fld %%st(1)\n\t"                           \
  "fsub %%st(1), %%st\n\t" /* rl, rh, r */
// ... and for k = 0, where r = f (Veltkamp's split).
#define TORVEK_X87_EXP2_SPLIT_SMALL                    \
  "fld %%st(0)\n\t"                                    \
  "fmull %[veltkamp]\n\t" /* g, f */                   \
  "fld %%st(0)\n\t"                                    \
  "fsub %%st(2), %%st\n\t"   /* g - f, g, f */         \
  "fsubrp %%st, %%st(1)\n\t" /* rh = g - (g - f), f */ \
  "fld %%st(1)\n\t"                                    \
  "fsub %%st(1), %%st\n\t" /* rl, rh, r */
// The products with K = k1 + k2: from rl, rh, r to a23, a1, r.
#define TORVEK_X87_EXP2_PRODUCTS                \
  "fldl %[k1]\n\t"                              \
  "fmul %%st, %%st(1)\n\t"  /* k1, a2, rh, r */ \
  "fmulp %%st, %%st(2)\n\t" /* a2, a1, r */     \
  "fld %%st(2)\n\t"                             \
  "fmull %[k2]\n\t"         /* a3, a2, a1, r */ \
  "faddp %%st, %%st(1)\n\t" /* a23, a1, r */
// r2 = RN(r r) from r at st(0): r2, r, ...
#define TORVEK_X87_EXP2_SQUARE \
  "fld %%st(0)\n\t"            \
  "fmul %%st(0), %%st\n\t"
// tq = RN(w G~) from w, r, ...: G~ = RN(c2h + X~) by Horner's rule on a copy of r, then the
// product; r is dropped: tq, ...
#define TORVEK_X87_EXP2_QUADRATIC               \
  "fld %%st(1)\n\t"                             \
  "fmull %[c7]\n\t"                             \
  "faddl %[c6]\n\t"                             \
  "fmul %%st(2), %%st\n\t"                      \
  "faddl %[c5]\n\t"                             \
  "fmul %%st(2), %%st\n\t"                      \
  "faddl %[c4]\n\t"                             \
  "fmul %%st(2), %%st\n\t"                      \
  "faddl %[c3]\n\t"                             \
  "fmul %%st(2), %%st\n\t"                      \
  "faddl %[c2l]\n\t"                            \
  "faddl %[c2h]\n\t"        /* G~, w, r, ... */ \
  "fmulp %%st, %%st(1)\n\t" /* tq, r, ... */    \
  "fstp %%st(1)\n\t"        /* tq, ... */
#define TORVEK_X87_EXP2_OPERANDS(entry)                                                                 \
  [k1] "m"((entry).k1), [k2] "m"((entry).k2), [c7] "m"(kExp2Constants.c7), [c6] "m"(kExp2Constants.c6), \
      [c5] "m"(kExp2Constants.c5), [c4] "m"(kExp2Constants.c4), [c3] "m"(kExp2Constants.c3),            \
      [c2l] "m"(kExp2Constants.c2l), [c2h] "m"(kExp2Constants.c2h)

// 2^f - 1, correctly rounded.
//
// Method. f = k/512 + r with k the nearest integer to 512 f (0..256) and |r| <= 2^-10; then
//   R = 2^f - 1 = E_k + 2^(k/512) (2^r - 1) = E_k + r K_k + T_k r^2 G(r),   T_k = 1 + E_k,
// where E_k and T_k r^2 G(r) are positive and |r K_k| is below half of E_k for k >= 1 (E_k is at
// least E_1 = 0.0013547 and |r K_k| at most 0.00097), so that R >= E_k / 2.0007 and no sum below
// cancels more than one bit. The index k is FIST's rounding of 512 f (nearest, ties to even).
//
// Main path, k >= 1 (so f > 2^-10 and R >= 2^-10.5288):
//   kd = RN(RN(f + 2^54) - 2^54) = k/512: f + 2^54 lies in [2^54, 2^55), where the Extended values
//     are 2^-9 apart, so the rounding picks the nearest multiple of 2^-9, ties to even as FIST
//     does; the subtraction is exact.
//   r = RN(f - kd) = f - kd exactly: a multiple of 2^-73 (f > 2^-10 has its last place there or
//     above) of magnitude at most 2^-10 = 2^63 * 2^-73.
//   rh = RN(RN(r + 3 * 2^21) - 3 * 2^21): r + 3 * 2^21 lies in [2^22, 2^23), spacing 2^-41, so rh
//     is r rounded to a multiple of 2^-41 with |rh| <= 2^-10: at most 32 significant bits.
//   rl = RN(r - rh) = r - rh exactly: a multiple of 2^-73 with |rl| <= 2^-42, at most 31 bits.
//   a1 = RN(rh k1) and a2 = RN(rl k1) are exact (32 + 32 bits); a3 = RN(r k2), a23 = RN(a2 + a3):
//     |a1 + a23 - r K_k| <= |r| 2^-87 + u 2^-43 + u 2^-41.43 <= 2^-96.99.
//   hi = RN(eh + a1), e1 = RN(a1 + RN(eh - hi)): Fast2Sum (|eh| >= |a1|), so hi + e1 = eh + a1
//     exactly.
//   p = RN(e1 + RN(a23 + el)): both sums are below 2^-41.42, so |p - e1 - a23 - el| <= 2^-104.42.
//   r2 = RN(r r), th = RN(RN(1 + eh) + el) (1 + eh is exact), w = RN(th r2), tq = RN(w G~), where
//     G~ = RN(c2h + X~) and |c2h + X~ - G(r)| <= 2^-67.17, from the coefficients' roundings
//     (2^-53 relative, c3 dominating: 2^-53 * 0.0555 |r|), Horner's roundings (u * 0.0555 |r|),
//     the series cut after c7 (|r|^6 c8 / (1 - |r| ln 2 / 9) <= 2^-79.53) and c2l's rounding:
//     G~ = G (1 + g) with |g| <= u + 2^-65.11 <= 1.4634 u (G >= 0.24017). Hence
//     tq = T_k r^2 G (1 + t) with |t| <= 5.4635 u (four roundings, G~, and T_k's table error).
//   lo = RN(p + tq).
//   The error of hi + lo is at most 2^-106 E_k + 2^-96.99 + 2^-104.42 + 5.4635 u T_k r^2 G
//   + u |p + tq|; relative to R:
//     eps <= 6.4636 u rho + 2^-86.45,   rho = max T_k r^2 G(r) / R <= 2^-11.5276,
//   the maximum taken over every k and r: for each k it lies at an end of r's interval (for
//   r > 0 the ratio grows with r; for r < 0 its numerator grows and its denominator falls as |r|
//   grows), the largest at k = 1, r = -2^-10 (a test computes it). So eps <= 2^-72.835,
//   lambda = |lo| / R <= 2^-11.5268, and (K) asks for kappa >= 2^-72.626.
//
// Small path, k = 0 and 2^-60 <= f <= 2^-10: r = f, E_0 = 0, T_0 = 1, K_0 = ln 2. The split is
// Veltkamp's: g = RN(f (2^32 + 1)), rh = RN(g - RN(g - f)), rl = RN(f - rh) give f = rh + rl
// exactly with rh on 32 bits and rl on at most 32 (Dekker 1971, for p = 64 and s = 32; 31 in fact,
// Boldo 2006), so a1 and a2 are exact as above; hi = a1 and lo = RN(a23 + RN(r2 G~)). Relative
// to R >= f ln 2: the products' error 2^-86.45 (k2's table error, relative since it scales with
// f) and 4.4635 u f^2 G / R with f^2 G / R <= 2^-11.5288 (at f = 2^-10), so eps <= 2^-73.37,
// lambda <= 2^-11.528, and (K) asks for kappa >= 2^-73.08.
//
// kF2xm1Kappa = 2^-72 holds (K) for both paths (1.54 and 2.1 times what they ask); about
// 2 kappa 2^64 = 2^-7 of the cases, at most, go to the slow path (the share measured:
// doc/performance.md). Below 2^-60 (zero included) the slow path computes. The x87
// stack: five registers at most, the caller's three more (with GCC; clang makes room itself).
namespace detail {

[[gnu::always_inline]] inline Approximation F2xm1Approximation(Extended f) {
  Extended hi, lo;
  std::int32_t k;
  asm("fistl %0" : "=m"(k) : "t"(f * 512.0L));               // nearest, ties to even: the k of kd
  if (static_cast<std::uint32_t>(k) - 1 < 256) [[likely]] {  // 1 <= k <= 256
    const Exp2Entry& e = kExp2Table[k];
    asm(TORVEK_X87_EXP2_REDUCE TORVEK_X87_EXP2_PRODUCTS
        "fldl %[eh]\n\t"
        "fld %%st(0)\n\t"
        "fadd %%st(3), %%st\n\t"   // hi, eh, a23, a1, r
        "fsubr %%st, %%st(1)\n\t"  // hi, eh - hi, a23, a1, r
        "fxch %%st(1)\n\t"
        "faddp %%st, %%st(3)\n\t"  // hi, a23, e1, r
        "fxch %%st(1)\n\t"
        "faddl %[el]\n\t"          // a23 + el, hi, e1, r
        "faddp %%st, %%st(2)\n\t"  // hi, p, r
        "fxch %%st(2)\n\t"         // r, p, hi
        TORVEK_X87_EXP2_SQUARE     // r2, r, p, hi
        "fld1\n\t"
        "faddl %[eh]\n\t"
        "faddl %[el]\n\t"          // th, r2, r, p, hi
        "fmulp %%st, %%st(1)\n\t"  // w, r, p, hi
        TORVEK_X87_EXP2_QUADRATIC  // tq, p, hi
        "faddp %%st, %%st(1)\n\t"  // lo, hi
        : "=t"(lo), "=u"(hi)
        : "0"(f), [m54] "m"(kExp2Constants.round_to_ninth), [m22] "m"(kExp2Constants.round_to_41st), [eh] "m"(e.eh),
          [el] "m"(e.el), TORVEK_X87_EXP2_OPERANDS(e)
        : TORVEK_X87_FOUR_MORE);
    return {hi, lo, &kF2xm1Kappa};
  }
  if (k != 0 || !(f >= 0x1p-60L)) return {f, f, nullptr};
  asm(TORVEK_X87_EXP2_SPLIT_SMALL TORVEK_X87_EXP2_PRODUCTS "fxch %%st(2)\n\t"         // r, a1 = hi, a23
      TORVEK_X87_EXP2_SQUARE                                                          // r2 (w, as T_0 = 1), r, hi, a23
          TORVEK_X87_EXP2_QUADRATIC                                                   // tq, hi, a23
                                                           "faddp %%st, %%st(2)\n\t"  // hi, lo
      : "=t"(hi), "=u"(lo)
      : "0"(f), [veltkamp] "m"(kExp2Constants.veltkamp), TORVEK_X87_EXP2_OPERANDS(kExp2Table[0])
      : TORVEK_X87_FOUR_MORE);
  return {hi, lo, &kF2xm1Kappa};
}

[[gnu::always_inline]] inline bool F2xm1Fast(Extended f, Extended* result) {
  return Fast(F2xm1Approximation(f), result);
}

}  // namespace detail

[[gnu::always_inline]] inline Extended CorrectF2xm1(Extended f) {
  Extended r;
  if (detail::F2xm1Fast(f, &r)) [[likely]]
    return r;
  if (IsZero(f)) return f;  // the fraction of every whole y: +0 and -0 give themselves
  return detail::F2xm1Slow(f);
}

}  // namespace torvek::arith::x87
