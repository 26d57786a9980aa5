// FormatSingle: the number text of a single, computed exactly.
//
// The work falls into four phases, each a function below:
//   unpack   the binary32 into sign, m and k with |x| = m * 2^k;
//   scale    |x| exactly to an integer X = floor(|x| * 10^s) of 17 or 18 digits (nothing is
//            approximated: a single is a 24-bit integer times a power of two, so one small
//            multi-word product or one 128-bit division does);
//   round    X to 16 significant digits, then those to 7, each time halves up, away from zero,
//            dropping trailing zeros;
//   lay out  the digits in the plain or the exponential form.
// No floating-point arithmetic, no printf, no allocation.

#include "number/format_single.hpp"

#include <array>
#include <cassert>
#include <cstdint>

#include "arith/single.hpp"
#include "arith/u128.hpp"

namespace torvek::number {
namespace {

using u64 = std::uint64_t;
using arith::U128;

// Scaling bounds. With e2 = floor(log2 |x|) and d = floor(e2 * log10 2), the scale is
// s = 16 - d. The smallest positive single is 2^-149: d = floor(-44.85) = -45, s = 61. The
// largest is below 2^128: e2 = 127, d = floor(38.23) = 38, s = -22.
constexpr int kMaxScaleUp = 61;
constexpr int kMaxScaleDown = 22;

// A 192-bit unsigned integer, least significant limb first. m * 5^s for m < 2^24 and s <= 61
// stays below 2^24 * 5^61 < 2^24 * 2^142 = 2^166.
using Wide = std::array<u64, 3>;

constexpr Wide MulSmall(const Wide& a, u64 factor) {
  Wide r{};
  u64 carry = 0;
  for (int i = 0; i < 3; ++i) {
    const U128 p = arith::Add(arith::Mul64(a[i], factor), arith::Widen(carry));  // below 2^128
    r[i] = p.lo;
    carry = p.hi;
  }
  assert(carry == 0);
  return r;
}

// kPow5[s] = 5^s for 0 <= s <= 61, exact, built at compile time by repeated multiplication.
constexpr std::array<Wide, kMaxScaleUp + 1> kPow5 = [] {
  std::array<Wide, kMaxScaleUp + 1> t{};
  t[0] = Wide{1, 0, 0};
  for (int s = 1; s <= kMaxScaleUp; ++s) t[s] = MulSmall(t[s - 1], 5);
  return t;
}();
static_assert(kPow5[27][1] == 0 && kPow5[28][1] != 0, "5^27 < 2^64 <= 5^28");
static_assert(kPow5[kMaxScaleUp][2] < (u64{1} << 14), "5^61 < 2^142");
static_assert(kPow5[kMaxScaleDown][0] == 2384185791015625u, "5^22, the largest divisor");

constexpr u64 kPow10[] = {1,
                          10,
                          100,
                          1000,
                          10000,
                          100000,
                          1000000,
                          10000000,
                          100000000,
                          1000000000,
                          10000000000,
                          100000000000,
                          1000000000000,
                          10000000000000,
                          100000000000000,
                          1000000000000000,
                          10000000000000000,
                          100000000000000000,
                          1000000000000000000};

// floor(e * log10 2) for -149 <= e <= 127. 78913 / 2^18 = 0.3010292... lies below log10 2 =
// 0.3010299... by less than 8e-7, so for |e| <= 149 the product is off by less than 1.2e-4, and
// no e * log10 2 in that range lies that close above an integer; the static_assert below checks
// every e of the range against exact powers. (A right shift of a negative value floors in C++20.)
constexpr int FloorLog10Pow2(int e) {
  assert(e >= -149 && e <= 127);
  return (e * 78913) >> 18;
}

// base^n modulo 2^128 (exact for the powers used below: 10^38 and 5^45 are below 2^128).
constexpr U128 Pow128(u64 base, int n) {
  U128 r = arith::Widen(1);
  while (n-- > 0) r = arith::MultiplyLow(r, base);
  return r;
}
constexpr U128 PowerOfTwo(int e) { return arith::ShiftLeft(arith::Widen(1), e); }

// True when 10^d <= 2^e < 10^(d+1) with d = FloorLog10Pow2(e) for every e of the range, in exact
// 128-bit integers. For e < 0 write a = -e and b = -d; then 10^-b <= 2^-a < 10^(1-b) is
// 2^(a-b) <= 5^b and 5^(b-1) < 2^(a-b+1), with a - b <= 104 and b <= 45 (5^45 < 2^105).
constexpr bool FloorLog10Pow2IsExact() {
  for (int e = -149; e <= 127; ++e) {
    const int d = FloorLog10Pow2(e);
    if (e >= 0) {
      const U128 two = PowerOfTwo(e);
      if (d < 0 || arith::Less(two, Pow128(10, d))) return false;
      if (d + 1 <= 38 && !arith::Less(two, Pow128(10, d + 1))) return false;  // 10^39 > 2^127 anyway
    } else {
      const int a = -e;
      const int b = -d;
      if (b < 1 || a < b) return false;
      if (arith::Less(Pow128(5, b), PowerOfTwo(a - b))) return false;
      if (!arith::Less(Pow128(5, b - 1), PowerOfTwo(a - b + 1))) return false;
    }
  }
  return true;
}
static_assert(FloorLog10Pow2IsExact(), "FloorLog10Pow2 is floor(e * log10 2) on [-149, 127]");

// floor(n / 2^r). Precondition: the quotient is below 2^64 and r < 128.
u64 ShiftRight(const Wide& n, int r) {
  assert(r >= 0 && r < 128);
  const int word = r / 64;
  const int bit = r % 64;
  if (bit == 0) {
    assert(n[word + 1] == 0 && (word == 1 || n[2] == 0));
    return n[word];
  }
  assert((n[word + 1] >> bit) == 0 && (word == 1 || n[2] == 0));
  return (n[word] >> bit) | (n[word + 1] << (64 - bit));
}

// ---------------------------------------------------------------------------------------------
// The phases. Each takes what the one before it guarantees.

// A nonzero finite single as |x| = m * 2^k: a normal single is (2^23 + f) * 2^(E - 150), a
// subnormal f * 2^-149. Guarantees 0 < m < 2^24.
struct Unpacked {
  u64 m;
  int k;
};
Unpacked Unpack(arith::SingleFields fields) {
  const Unpacked u{fields.significand(), fields.exponent()};
  assert(u.m != 0 && u.m < (u64{1} << 24));
  return u;
}

// |x| scaled exactly: X = floor(|x| * 10^s) with 10^16 <= X < 10^18, so the unit of X's last digit
// is 10^-s. The fraction of |x| * 10^s that floor drops never matters: the rounding below looks
// at no digit past X's last, and rounds its halves up. With e2 = floor(log2 |x|) and
// d = floor(e2 * log10 2), 10^d <= 2^e2 <= |x| < 2^(e2+1) < 10^(d+2), so s = 16 - d puts X there.
struct Scaled {
  u64 x;
  int s;
};
Scaled ScaleExactly(Unpacked u) {
  const int e2 = u.k + (63 - std::countl_zero(u.m));
  Scaled r{0, 16 - FloorLog10Pow2(e2)};
  if (r.s >= 0) {
    // |x| * 10^s = m * 5^s * 2^(k + s).
    assert(r.s <= kMaxScaleUp);
    const Wide n = MulSmall(kPow5[r.s], u.m);
    if (u.k + r.s >= 0) {
      // An integer already; it is below 10^18, so only the low limb is used.
      assert(n[1] == 0 && n[2] == 0 && u.k + r.s < 64 && (n[0] >> (63 - (u.k + r.s))) == 0);
      r.x = n[0] << (u.k + r.s);
    } else {
      r.x = ShiftRight(n, -(u.k + r.s));
    }
  } else {
    // |x| * 10^s = m * 2^(k - t) / 5^t with t = -s <= 22. Here |x| >= 10^17 > 2^56, so
    // k >= e2 - 23 >= 33 exceeds t, and m * 2^(k - t) < 2^128 since |x| < 2^128.
    const int t = -r.s;
    assert(t <= kMaxScaleDown && u.k - t >= 0 && u.k - t < 104);
    // The quotient is below 10^18 < 2^64, as Divide needs.
    const U128 numerator = arith::ShiftLeft(arith::Widen(u.m), u.k - t);
    const u64 divisor = kPow5[t][0];
    r.x = arith::Divide(numerator, divisor).quotient;
  }
  assert(r.x >= kPow10[16] && r.x < kPow10[18]);
  return r;
}

// The decimal digits of the magnitude, `digits` * 10^e, with no trailing zero and 1 to 7 digits
// (`count` of them).
struct Rounded {
  u64 digits;
  int e;
  int count;
};

// X rounded to 16 significant digits, then to 7, both with halves up. At 16 digits the digits
// after the 16th are dropped and a 17th of 5 or more adds one to the 16th. (Whether the exact
// halves there went up or to the even digit would make no difference: the two differ only
// when the 16th digit is even, where adding one carries nowhere, and the rounding to 7 looks at
// the first eight digits alone. So the 17th digit's tail, X's dropped fraction, is not needed.)
// At 7 digits the digits after the seventh are dropped and an eighth digit of 5 or more adds one
// to the seventh, carrying left; seven nines carry to "1" with the exponent one up; then
// trailing zeros go, each one raising the exponent. Taken together this is the same as rounding
// the exact magnitude once to 7 digits, halves up: the exhaustive check finds no single where
// the 16-digit rounding shows.
Rounded RoundToSevenDigits(Scaled scaled) {
  const int dropped = scaled.x >= kPow10[17] ? 2 : 1;
  const u64 unit = kPow10[dropped];
  u64 d16 = scaled.x / unit;
  const u64 rest = scaled.x % unit;
  const u64 half = unit / 2;
  int q = dropped - scaled.s;  // the unit of the last digit of d16 is 10^q
  if (rest >= half) ++d16;
  if (d16 == kPow10[16]) {
    d16 = kPow10[15];
    ++q;
  }
  assert(d16 >= kPow10[15] && d16 < kPow10[16]);

  Rounded r{d16 / kPow10[9], q + 9, 1};
  if ((d16 / kPow10[8]) % 10 >= 5) ++r.digits;
  if (r.digits == kPow10[7]) {
    r.digits = kPow10[6];
    ++r.e;
  }
  while (r.digits % 10 == 0) {
    r.digits /= 10;
    ++r.e;
  }
  while (r.count < 7 && r.digits >= kPow10[r.count]) ++r.count;
  assert(r.digits >= 1 && r.digits < kPow10[7] && r.digits < kPow10[r.count] && r.digits >= kPow10[r.count - 1]);
  return r;
}

// The body of the text at `p`, returning the position after it: the plain form when the rounded
// number has at most 7 digits before the point and at most 7 after it (leading zeros after the
// point included), |e| <= 7 and count + e <= 7, with no zero before the point; otherwise the
// exponential form d.ddddddE+xx, whose exponent (that of the first digit) lies between -45 and 38
// for every nonzero single, so two exponent digits always suffice.
char* LayOut(Rounded r, char* p) {
  char text[7];
  u64 digits = r.digits;
  for (int i = r.count - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  const int count = r.count;
  const int e = r.e;
  const int lead = count + e;  // digits before the point; zero or less below 1
  if (e >= -7 && e <= 7 && lead <= 7) {
    if (lead <= 0) {
      *p++ = '.';
      for (int i = 0; i < -lead; ++i) *p++ = '0';
      for (int i = 0; i < count; ++i) *p++ = text[i];
    } else if (e >= 0) {
      for (int i = 0; i < count; ++i) *p++ = text[i];
      for (int i = 0; i < e; ++i) *p++ = '0';
    } else {
      for (int i = 0; i < lead; ++i) *p++ = text[i];
      *p++ = '.';
      for (int i = lead; i < count; ++i) *p++ = text[i];
    }
    return p;
  }
  const int exponent = e + count - 1;
  assert(exponent > -100 && exponent < 100);
  *p++ = text[0];
  if (count > 1) {
    *p++ = '.';
    for (int i = 1; i < count; ++i) *p++ = text[i];
  }
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  *p++ = static_cast<char>('0' + magnitude / 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return p;
}

}  // namespace

NumberText FormatSingle(float value) {
  const arith::SingleFields fields = arith::FieldsOf(value);
  assert(fields.IsFinite() && "FormatSingle needs a finite value");
  NumberText out;
  char* p = out.chars;
  // The sign position: zero, negative zero included, gets a blank, and its body is "0".
  const bool zero = fields.significand() == 0;
  *p++ = fields.negative && !zero ? '-' : ' ';
  if (zero) {
    *p++ = '0';
  } else {
    p = LayOut(RoundToSevenDigits(ScaleExactly(Unpack(fields))), p);
  }
  out.length = static_cast<std::uint8_t>(p - out.chars);
  assert(out.length >= 2 && out.length <= 13);
  return out;
}

}  // namespace torvek::number
