// Search for hard-to-round arguments of FYL2X and F2XM1: those whose exact result lies closest to
// a midpoint between two adjacent Extended values, the cases a rounding test must get right.
//
// Method. Over a run of consecutive arguments the result is (nearly) linear: y * log2(x) is
// exactly linear in y's significand Y for a fixed x, and 2^x - 1 is linear in x's significand
// within 2^-32 units in the last place over a block small enough for its curvature. Measured in
// units in the last place of the result, the value at the k-th argument is a + b k, and it lies
// near a midpoint when a + b k is near Z + 1/2. All such k in [0, N) are the points of the 2D
// lattice {(k, b k + m) : k, m in Z} inside a thin box, found with a reduced basis (Lagrange-Gauss)
// in a few steps instead of N evaluations. Every candidate is then measured exactly with MPFR
// (a linearization error only loses candidates; it never admits a wrong one).
//
// Domains:
//   FYL2X, singles   x and y singles, the program's own (x = |A|, y = n): random x (SAMPLES of
//                    them), every y; cases within 2^-36 units.
//   FYL2X, Extended  random Extended or single x (SAMPLES / 500), y with any 64-bit significand:
//                    cases within 2^-62 units, which the fast path leaves to the slow path.
//   F2XM1            x in [0, 0.5] (SAMPLES blocks): random blocks in the binades 2^-2 to 2^-125,
//                    as long as 2^x - 1 is linear within 2^-32 units over them, cases within
//                    2^-30 units (the fast path decides down to 2^-28.86); and whole binades below
//                    2^-125, linear within 2^-64 units over all 2^63 significands, cases within
//                    2^-62 units.
// Prints the hardest cases of each domain as C++ initializer lines, hardest first, with their
// distance to the midpoint; tests/arith/soft_transcendental_hard_*.inc hold the committed ones.
// Every case found is also held to the correctly rounded FYL2X and F2XM1 of the software
// backend and (on x86) of the x87 backend: a mismatch is printed and the exit status is 1.
//
// Usage: transcendental_search [--threads N] SAMPLES   (N: every usable core by default; SAMPLES x
// values per FYL2X domain, and F2XM1 blocks; 5 * 10^6 took 82 s on 15 threads).

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../arith/soft_transcendental_reference.hpp"
#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"
#include "thread_count.hpp"
#if TORVEK_TEST_HAVE_X87
#include "arith/x87/correct_transcendentals.hpp"
#endif

namespace {

using torvek::arith::soft::Extended;
namespace soft = torvek::arith::soft;
namespace ref = torvek::arith::soft::reference;

constexpr int kW = 256;  // fixed-point bits of a and b

// --- The lattice search ---------------------------------------------------------------------------

// All k in [0, n) with |frac(a + b k) - 1/2| < t, for a = a_fixed / 2^kW and b = b_fixed /
// 2^kW (reduced modulo 1) and t = t_fixed / 2^kW.
std::vector<mpz_class> NearHalf(const mpz_class& a_fixed, const mpz_class& b_fixed, const mpz_class& n,
                                const mpz_class& t_fixed) {
  const mpz_class one = mpz_class(1) << kW;
  // Points (k, b k + m + a - 1/2) with |second| < t. Weighted so the box is square: the first
  // coordinate times 2t, the second times n; the box is [0, 2tn) x (-tn, tn).
  mpz_class shift = a_fixed - one / 2;
  mpz_class r1x = 2 * t_fixed, r1y = b_fixed * n, r2x = 0, r2y = one * n;
  // Lagrange-Gauss reduction.
  auto dot = [](const mpz_class& ax, const mpz_class& ay, const mpz_class& bx, const mpz_class& by) {
    return mpz_class(ax * bx + ay * by);
  };
  for (;;) {
    if (dot(r1x, r1y, r1x, r1y) > dot(r2x, r2y, r2x, r2y)) {
      std::swap(r1x, r2x);
      std::swap(r1y, r2y);
    }
    const mpz_class n1 = dot(r1x, r1y, r1x, r1y);
    mpz_class mu = dot(r1x, r1y, r2x, r2y);
    // mu = round(<r1, r2> / |r1|^2)
    mpz_class q;
    mpz_class twice = 2 * mu + n1;
    mpz_fdiv_q(q.get_mpz_t(), twice.get_mpz_t(), mpz_class(2 * n1).get_mpz_t());
    if (q == 0) break;
    r2x -= q * r1x;
    r2y -= q * r1y;
  }
  // Target: the point (k, value) = (0, -shift n) shifted into the box's centre (t n, 0)... we want
  // lattice points p with p + (0, shift n) in [0, 2tn) x (-tn, tn); write c = (tn, -shift n).
  const mpz_class h = t_fixed * n;
  const mpz_class cx = h, cy = -shift * n;
  const mpz_class det = r1x * r2y - r1y * r2x;
  // Centre's coefficients (Cramer), rounded down.
  mpz_class xc, yc;
  {
    mpz_class nx = cx * r2y - cy * r2x, ny = r1x * cy - r1y * cx;
    mpz_class d = det;
    if (d < 0) {
      d = -d;
      nx = -nx;
      ny = -ny;
    }
    mpz_fdiv_q(xc.get_mpz_t(), nx.get_mpz_t(), d.get_mpz_t());
    mpz_fdiv_q(yc.get_mpz_t(), ny.get_mpz_t(), d.get_mpz_t());
  }
  // The y range from |y - y_centre| <= (|r1x| + |r1y|) h / |det| (Cramer), plus the rounding of
  // the centre; only its size needs floating point.
  const auto ratio = [](const mpz_class& num, const mpz_class& den) {
    mpfr_t f, g;
    mpfr_inits2(64, f, g, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_z(f, num.get_mpz_t(), MPFR_RNDN);
    mpfr_set_z(g, den.get_mpz_t(), MPFR_RNDN);
    mpfr_div(f, f, g, MPFR_RNDN);
    const double r = std::fabs(mpfr_get_d(f, MPFR_RNDN));
    mpfr_clears(f, g, static_cast<mpfr_ptr>(nullptr));
    return r;
  };
  const double dy = ratio(mpz_class((abs(r1x) + abs(r1y)) * h), det) + 2;
  std::vector<mpz_class> found;
  if (dy > 1e6) return found;  // a box far wider than the lattice: too many points to list
  const mpz_class two_t = 2 * t_fixed;
  for (long j = -static_cast<long>(dy); j <= static_cast<long>(dy); ++j) {
    // i with |(xc + i) r1 + (yc + j) r2 - c| <= h in both coordinates, exactly.
    mpz_class lo, hi;
    bool first = true, empty = false;
    const mpz_class* comp[2][3] = {{&r1x, &r2x, &cx}, {&r1y, &r2y, &cy}};
    for (const auto& c : comp) {
      const mpz_class offset = xc * *c[0] + (yc + j) * *c[1] - *c[2];
      if (*c[0] == 0) {
        if (abs(offset) > h) empty = true;
        continue;
      }
      // i r1_c in [-h - offset, h - offset]
      mpz_class a = -h - offset, b = h - offset, d = *c[0];
      if (d < 0) {
        d = -d;
        std::swap(a, b);
        a = -a;
        b = -b;
      }
      mpz_class l, u;
      mpz_cdiv_q(l.get_mpz_t(), a.get_mpz_t(), d.get_mpz_t());
      mpz_fdiv_q(u.get_mpz_t(), b.get_mpz_t(), d.get_mpz_t());
      if (first || l > lo) lo = l;
      if (first || u < hi) hi = u;
      first = false;
    }
    if (empty || first || lo > hi || hi - lo > 1000000) continue;
    for (mpz_class i = lo; i <= hi; ++i) {
      const mpz_class px = (xc + i) * r1x + (yc + j) * r2x;
      const mpz_class py = (xc + i) * r1y + (yc + j) * r2y;
      // k = px / (2t) must be an integer in [0, n); the value (py / n + shift) in (-t, t).
      mpz_class k, rem;
      mpz_fdiv_qr(k.get_mpz_t(), rem.get_mpz_t(), px.get_mpz_t(), two_t.get_mpz_t());
      if (rem != 0 || k < 0 || k >= n) continue;
      if (abs(mpz_class(py + shift * n)) >= h) continue;
      found.push_back(k);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// v * 2^kW modulo 2^kW (the fraction of v at kW bits), v at MPFR precision >= kW + exponent.
mpz_class FractionFixed(const mpfr_t v) {
  mpfr_t s;
  mpfr_init2(s, mpfr_get_prec(v));
  mpfr_mul_2si(s, v, kW, MPFR_RNDN);
  mpz_class z;
  mpfr_get_z(z.get_mpz_t(), s, MPFR_RNDN);
  mpfr_clear(s);
  mpz_class r;
  mpz_fdiv_r_2exp(r.get_mpz_t(), z.get_mpz_t(), kW);
  return r;
}

// --- Exact distances ----------------------------------------------------------------------------

// log2 of the distance, in units in the last place of the Extended result, from v to the nearest
// midpoint between adjacent Extended values (v positive, inside the Extended range).
double MidpointDistance(const mpfr_t v) {
  const long e = mpfr_get_exp(v) - 1;  // v in [2^e, 2^(e+1))
  const long ulp = std::max(e - 63, -16445L);
  mpfr_t s, f;
  mpfr_inits2(mpfr_get_prec(v), s, f, static_cast<mpfr_ptr>(nullptr));
  mpfr_abs(s, v, MPFR_RNDN);
  mpfr_mul_2si(s, s, -ulp, MPFR_RNDN);
  mpfr_frac(f, s, MPFR_RNDN);
  mpfr_sub_d(f, f, 0.5, MPFR_RNDN);
  mpfr_abs(f, f, MPFR_RNDN);
  const double d = mpfr_zero_p(f) ? -1e9 : std::log2(mpfr_get_d(f, MPFR_RNDN));
  mpfr_clears(s, f, static_cast<mpfr_ptr>(nullptr));
  return d;
}

double Fyl2xDistance(Extended y, Extended x) {
  mpfr_t mx, my, v;
  mpfr_inits2(1024, mx, my, v, static_cast<mpfr_ptr>(nullptr));
  ref::SetExtended(mx, x);
  ref::SetExtended(my, y);
  mpfr_log2(v, mx, MPFR_RNDN);
  mpfr_mul(v, v, my, MPFR_RNDN);
  const double d = MidpointDistance(v);
  mpfr_clears(mx, my, v, static_cast<mpfr_ptr>(nullptr));
  return d;
}

double F2xm1Distance(Extended x) {
  mpfr_t mx, v;
  mpfr_inits2(1024, mx, v, static_cast<mpfr_ptr>(nullptr));
  ref::SetExtended(mx, x);
  mpfr_exp2m1(v, mx, MPFR_RNDN);
  const double d = MidpointDistance(v);
  mpfr_clears(mx, v, static_cast<mpfr_ptr>(nullptr));
  return d;
}

// --- The implementations on every case found --------------------------------------------------------

std::atomic<long> mismatches{0};

void Mismatch(const char* what, const std::string& argument, Extended got, Extended want) {
  ++mismatches;
  std::fprintf(stderr, "%s %s: %04x:%016llx, correctly rounded %04x:%016llx\n", what, argument.c_str(),
               got.sign_exponent, static_cast<unsigned long long>(got.significand), want.sign_exponent,
               static_cast<unsigned long long>(want.significand));
}

void CheckFyl2x(Extended y, Extended x, const std::string& line) {
  const Extended want = ref::ReferenceFyl2x(y, x);
  const Extended soft_result = soft::Fyl2x(y, soft::PreparedLog2(x));
  soft::ClearFailureFlags();
  if (!(soft_result == want)) Mismatch("soft FYL2X", line, soft_result, want);
#if TORVEK_TEST_HAVE_X87
  namespace x87 = torvek::arith::x87;
  const x87::RunSettingsScope settings;
  const Extended x87_result = x87::ToBits(
      x87::CorrectFyl2x(x87::FromBits(y), x87::CorrectPreparedLog2(x87::FromBits(x))));
  if (!(x87_result == want)) Mismatch("x87 FYL2X", line, x87_result, want);
#endif
}

void CheckF2xm1(Extended x, const std::string& line) {
  const Extended want = ref::ReferenceF2xm1(x);
  const Extended soft_result = soft::F2xm1(x);
  if (!(soft_result == want)) Mismatch("soft F2XM1", line, soft_result, want);
#if TORVEK_TEST_HAVE_X87
  namespace x87 = torvek::arith::x87;
  const x87::RunSettingsScope settings;
  const Extended x87_result = x87::ToBits(x87::CorrectF2xm1(x87::FromBits(x)));
  if (!(x87_result == want)) Mismatch("x87 F2XM1", line, x87_result, want);
#endif
}

// --- Collecting ----------------------------------------------------------------------------------

struct Case {
  double distance;  // log2, units in the last place
  std::string line;
};

struct Collector {
  std::mutex lock;
  std::vector<Case> cases;
  void Add(double distance, std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    cases.push_back({distance, std::move(line)});
  }
};

std::string Fyl2xLine(Extended y, Extended x, double d) {
  char text[160];
  std::snprintf(text, sizeof text, "{0x%04x, 0x%016llxu, 0x%04x, 0x%016llxu},  // 2^%.1f ulp", y.sign_exponent,
                static_cast<unsigned long long>(y.significand), x.sign_exponent,
                static_cast<unsigned long long>(x.significand), d);
  return text;
}
std::string F2xm1Line(Extended x, double d) {
  char text[120];
  std::snprintf(text, sizeof text, "{0x%04x, 0x%016llxu},  // 2^%.1f ulp", x.sign_exponent,
                static_cast<unsigned long long>(x.significand), d);
  return text;
}

// FYL2X for one x: every Y in [y_lo, y_hi) (significands of y at one exponent, shifted to bit 63
// by `scale`: y = Y 2^scale * 2^(e - 63)), near midpoints within 2^log2_t units.
void SearchFyl2x(Extended x, std::uint64_t y_lo, std::uint64_t y_hi, int scale, int y_biased, int log2_t,
                 Collector& out) {
  // log2 x = +-Lsig 2^eL with Lsig in [1, 2). The product's significand Y 2^scale Lsig lies in
  // [2^63, 2^65): below 2^64 its last place is 1, above it is 2.
  mpfr_t mx, l, a;
  mpfr_inits2(kW + 192, mx, l, a, static_cast<mpfr_ptr>(nullptr));
  ref::SetExtended(mx, x);
  mpfr_log2(l, mx, MPFR_RNDN);
  mpfr_abs(l, l, MPFR_RNDN);
  const long el = mpfr_get_exp(l) - 1;
  mpfr_mul_2si(l, l, -el + scale, MPFR_RNDN);  // Lsig 2^scale
  // Split point: Y Lsig 2^scale < 2^64  <=>  Y < 2^64 / (Lsig 2^scale).
  mpfr_ui_div(a, 1, l, MPFR_RNDN);
  mpfr_mul_2si(a, a, 64, MPFR_RNDN);
  const std::uint64_t split = std::clamp<std::uint64_t>(mpfr_get_ui(a, MPFR_RNDU), y_lo, y_hi);
  const mpz_class t = mpz_class(1) << (kW + log2_t);
  for (int part = 0; part < 2; ++part) {
    const std::uint64_t lo = part == 0 ? y_lo : split, hi = part == 0 ? split : y_hi;
    if (lo >= hi) continue;
    // Units: the last place is 1 (part 0) or 2 (part 1): b = Lsig 2^scale / unit.
    mpfr_t b, a0;
    mpfr_inits2(kW + 192, b, a0, static_cast<mpfr_ptr>(nullptr));
    mpfr_mul_2si(b, l, -part, MPFR_RNDN);
    mpfr_mul_ui(a0, b, lo, MPFR_RNDN);  // exact enough: kW + 192 bits
    const std::vector<mpz_class> ks = NearHalf(FractionFixed(a0), FractionFixed(b), mpz_class(std::to_string(hi - lo)),
                                               t);
    mpfr_clears(b, a0, static_cast<mpfr_ptr>(nullptr));
    for (const mpz_class& k : ks) {
      const Extended y = soft::Make(false, y_biased, (lo + std::stoull(k.get_str())) << scale);
      const double d = Fyl2xDistance(y, x);
      CheckFyl2x(y, x, Fyl2xLine(y, x, d));
      out.Add(d, Fyl2xLine(y, x, d));
    }
  }
  mpfr_clears(mx, l, a, static_cast<mpfr_ptr>(nullptr));
}

// F2XM1 on the block of significands [x0, x0 + n) at one biased exponent, near midpoints within
// 2^log2_t units. A block whose results cross a power of two is split there (log2(1 + 2^E)).
void SearchF2xm1Block(int biased, std::uint64_t x0, std::uint64_t n, int log2_t, Collector& out) {
  if (n == 0) return;
  const long x_ulp = (biased == 0 ? 1 : biased) - soft::kBias - 63;
  mpfr_t mx, f0, f1, tmp;
  mpfr_inits2(kW + 192, mx, f0, f1, tmp, static_cast<mpfr_ptr>(nullptr));
  ref::SetExtended(mx, soft::Make(false, biased, x0 + (n - 1)));
  mpfr_exp2m1(tmp, mx, MPFR_RNDN);
  const long e_last = mpfr_get_exp(tmp);
  ref::SetExtended(mx, soft::Make(false, biased, x0));
  mpfr_exp2m1(f0, mx, MPFR_RNDN);
  if (mpfr_get_exp(f0) != e_last) {
    // The first significand whose result reaches 2^(e_last - 1): ceil(log2(1 + 2^(e_last-1)) / ulp).
    mpfr_set_ui_2exp(tmp, 1, e_last - 1, MPFR_RNDN);
    mpfr_log2p1(tmp, tmp, MPFR_RNDN);
    mpfr_mul_2si(tmp, tmp, -x_ulp, MPFR_RNDN);
    const std::uint64_t split = std::clamp<std::uint64_t>(mpfr_get_ui(tmp, MPFR_RNDU), x0 + 1, x0 + (n - 1));
    mpfr_clears(mx, f0, f1, tmp, static_cast<mpfr_ptr>(nullptr));
    SearchF2xm1Block(biased, x0, split - x0, log2_t, out);
    SearchF2xm1Block(biased, split, x0 + n - split, log2_t, out);
    return;
  }
  const long ulp_exp = std::max(mpfr_get_exp(f0) - 1 - 63, -16445L);
  // a = f(x0) and b = f'(x0) * (x's last place), both in units of the result's last place.
  mpfr_const_log2(f1, MPFR_RNDN);
  mpfr_add_ui(tmp, f0, 1, MPFR_RNDN);
  mpfr_mul(f1, f1, tmp, MPFR_RNDN);
  mpfr_mul_2si(f1, f1, x_ulp - ulp_exp, MPFR_RNDN);
  mpfr_mul_2si(f0, f0, -ulp_exp, MPFR_RNDN);
  const mpz_class t = mpz_class(1) << (kW + log2_t);
  const std::vector<mpz_class> ks = NearHalf(FractionFixed(f0), FractionFixed(f1), mpz_class(std::to_string(n)), t);
  for (const mpz_class& k : ks) {
    const Extended x = soft::Make(false, biased, x0 + std::stoull(k.get_str()));
    const double d = F2xm1Distance(x);
    CheckF2xm1(x, F2xm1Line(x, d));
    out.Add(d, F2xm1Line(x, d));
  }
  mpfr_clears(mx, f0, f1, tmp, static_cast<mpfr_ptr>(nullptr));
}

// log2 of the largest block of significands at x's binade (x in [2^e, 2^(e+1))) over which 2^x
// - 1 is linear within 2^log2_delta units in the last place: the curvature term (ln 2)^2 / 2 2^x
// (k 2^(e-63))^2 is below 2^(e - 62 - 2) k^2 units of 2^(e - 64) or more, so k^2 < 2^(log2_delta
// - e + 64) suffices.
int F2xm1BlockBits(int e, int log2_delta) { return std::min(63, (log2_delta - e + 64) / 2); }

void Print(const char* title, Collector& c, std::size_t keep) {
  std::sort(c.cases.begin(), c.cases.end(), [](const Case& a, const Case& b) { return a.distance < b.distance; });
  std::printf("// %s: %zu cases found, the %zu hardest:\n", title, c.cases.size(), std::min(keep, c.cases.size()));
  for (std::size_t i = 0; i < c.cases.size() && i < keep; ++i) std::printf("%s\n", c.cases[i].line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = static_cast<int>(torvek::exhaustive::TakeThreadsOption(argc, argv));
  if (argc != 2 || threads == 0) {
    std::fprintf(stderr, "usage: %s [--threads N] SAMPLES\n", argv[0]);
    return 2;
  }
  const long samples = std::max(1L, std::atol(argv[1]));

  Collector single, extended, exp2_table, exp2_small, exp2_binade;
  std::atomic<long> next{0};
  const long extended_samples = std::max(64L, samples / 500);
  const auto work = [&](int id) {
    std::mt19937_64 rng(1000 + static_cast<unsigned>(id));
    for (;;) {
      const long i = next.fetch_add(1);
      if (i >= 2 * samples + extended_samples) break;
      if (i < samples) {
        // Singles: x = |A| random (not a power of two), y = n with a 24-bit significand. The
        // distance does not depend on y's exponent while the result is normal.
        Extended x;
        do x = ref::WidenSingle(static_cast<std::uint32_t>(rng()) & 0x7F7FFFFFu);
        while (x.significand == 0 || ref::IsPowerOfTwo(x));
        SearchFyl2x(x, std::uint64_t{1} << 23, std::uint64_t{1} << 24, 40, soft::kBias, -36, single);
      } else if (i < 2 * samples) {
        // F2XM1: half the blocks in the table's range [2^-8, 0.5), the rest below, a tenth as
        // whole binades below 2^-125 (linear within 2^-64 units over all their significands).
        const std::uint64_t r = rng() % 10;
        int e, bits, log2_t;
        if (r < 5) {
          e = -2 - static_cast<int>(rng() % 7);
          bits = F2xm1BlockBits(e, -32);
          log2_t = -30;
        } else if (r < 9) {
          e = -9 - static_cast<int>(rng() % 117);
          bits = std::min(31, F2xm1BlockBits(e, -32));
          log2_t = -30;
        } else {
          e = -126 - static_cast<int>(rng() % 16257);
          bits = 63;
          log2_t = -62;
        }
        const std::uint64_t n = std::uint64_t{1} << bits;
        const std::uint64_t start = bits == 63 ? std::uint64_t{1} << 63 : (rng() | (std::uint64_t{1} << 63)) & ~(n - 1);
        Collector& out = r < 5 ? exp2_table : r < 9 ? exp2_small : exp2_binade;
        SearchF2xm1Block(e + soft::kBias, start, bits == 63 ? n - 1 : n, log2_t, out);
      } else {
        // Extended y: any 64-bit significand; near-misses within 2^-62 units (about 4 per x).
        Extended x;
        do
          x = (rng() & 1) ? ref::WidenSingle(static_cast<std::uint32_t>(rng()) & 0x7F7FFFFFu)
                          : ref::RandomExtended(rng, false, 1, soft::kMaxBiasedExponent);
        while (x.significand == 0 || ref::IsPowerOfTwo(x));
        SearchFyl2x(x, std::uint64_t{1} << 63, ~std::uint64_t{0}, 0, soft::kBias + static_cast<int>(rng() % 64), -62,
                    extended);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::thread& t : pool) t.join();

  Print("FYL2X, x and y singles", single, 40);
  Print("FYL2X, Extended y", extended, 60);
  Print("F2XM1, x in [2^-8, 0.5)", exp2_table, 40);
  Print("F2XM1, x in [2^-125, 2^-8)", exp2_small, 40);
  // Below 2^-125 the result is x ln 2 to 2^-64 units: one significand is as hard in every binade.
  std::sort(exp2_binade.cases.begin(), exp2_binade.cases.end(),
            [](const Case& a, const Case& b) { return a.line.substr(10) < b.line.substr(10); });
  exp2_binade.cases.erase(std::unique(exp2_binade.cases.begin(), exp2_binade.cases.end(),
                                      [](const Case& a, const Case& b) {
                                        return a.line.substr(10, 20) == b.line.substr(10, 20);
                                      }),
                          exp2_binade.cases.end());
  Print("F2XM1, x below 2^-125 (one binade per significand)", exp2_binade, 20);
  const std::size_t found = single.cases.size() + extended.cases.size() + exp2_table.cases.size() +
                            exp2_small.cases.size();
  std::printf("// %zu cases found and held to the correctly rounded implementations: %ld mismatches\n", found,
              mismatches.load());
  return mismatches == 0 ? 0 : 1;
}
