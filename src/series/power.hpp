// The power A^n of the series term.
//
// Power(base, exponent) computes 2^(n * log2 |A|) in Extended: FYL2X, a range rule on
// |y| >= 32767.5, the split of y into an integer and a fraction of at most one half, F2XM1 on the
// fraction's magnitude (and a reciprocal for a negative fraction), FSCALE by the integer. A
// negative base needs an integral exponent below 2^64 in magnitude; zero to a negative power has
// no value. Case table:
//   base \ exponent   nonzero                          zero
//   nonzero           main computation                 1
//   zero              >0: +0; <0: error 5              1
// The result is returned at full Extended precision and is always finite. Errors: 5 ("Illegal
// function call") for no real value, 6 ("Overflow") for a magnitude beyond the Extended range,
// both raised at endings::Site::Power. The caller's floating-point settings are the same on return,
// and no failure flag is left standing. Does not allocate.
//
// The base of a run is fixed, so it is prepared once (PowerBase): the log2 of its magnitude is
// the part of FYL2X that the software backend can compute ahead.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>

#include "arith/extended.hpp"

namespace torvek::series::summation {

using arith::Extended;

class PowerBase {
 public:
  explicit PowerBase(Extended base)
      : base_(base),
        magnitude_(arith::Abs(base)),
        negative_(arith::IsNegative(base)),
        log2_magnitude_(arith::IsZero(base) ? std::nullopt : std::optional(arith::PreparedLog2(magnitude_))) {}

  Extended value() const { return base_; }
  Extended magnitude() const { return magnitude_; }
  bool is_zero() const { return !log2_magnitude_.has_value(); }
  bool is_negative() const { return negative_; }
  // FYL2X's operand |A|; the base is not zero.
  const arith::PreparedLog2& log2_magnitude() const {
    assert(log2_magnitude_.has_value());
    return *log2_magnitude_;
  }

 private:
  Extended base_;
  Extended magnitude_;
  bool negative_;  // kept: a comparison of the base in every pass costs an 80-bit load on the x87
  std::optional<arith::PreparedLog2> log2_magnitude_;  // empty for a zero base
};

Extended Power(const PowerBase& base, Extended exponent);
inline Extended Power(Extended base, Extended exponent) { return Power(PowerBase(base), exponent); }

// The range rule's bound on |y|: 65535 / 2. Beyond it 2^y is far outside the Extended range
// (2^+-16384 at most), so the result is decided without computing it. Exact: 17 bits.
inline Extended RangeBound() { return arith::FromBits({0xFFFF000000000000u, arith::kExtendedBias + 14}); }
inline Extended NegativeRangeBound() { return arith::Negate(RangeBound()); }

// Whether an exponent is an integer of magnitude below 2^64 (what a negative base needs), and
// whether it is odd, from its bits.
struct IntegralTest {
  bool integral = false;
  bool odd = false;
};
inline IntegralTest TestIntegral(Extended exponent) {
  const arith::ExtendedBits bits = arith::ToBits(exponent);
  // Unbiased binary exponent e: the magnitude lies in [2^e, 2^(e+1)). Below 0 the magnitude is
  // below 1 (a nonzero fraction, subnormals included); from 64 on it is 2^64 or more.
  const int e = (bits.sign_exponent & 0x7FFF) - arith::kExtendedBias;
  if (e < 0 || e > 63) return {};
  // The units bit stands at bit 63 - e; the bits below it are the fraction. (A finite nonzero
  // Extended has its integer bit, bit 63, set: an unnormal is no value of this program.)
  const int units = 63 - e;
  const std::uint64_t fraction = units == 0 ? 0 : bits.significand & ((std::uint64_t{1} << units) - 1);
  if (fraction != 0) return {};
  return {true, ((bits.significand >> units) & 1) != 0};
}

// The same test on a single's own bits, TestIntegral(FromSingle(n)) without the widening: in a
// pass the exponent then never goes through memory as 80 bits (on the x87 a store and a reload
// of 80 bits cannot be forwarded, and the index step waits for them).
inline IntegralTest TestIntegral(float n) {
  const std::uint32_t bits = arith::BitCast<std::uint32_t>(n);
  // A normal single is s * 2^(e - 23) with the 24-bit significand s = 2^23 + the stored bits. A
  // subnormal or zero has e < 0 here: not integral, as in the widened test (the power zero is
  // decided before the test is made). From e = 64 on, the magnitude is 2^64 or more.
  const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
  if (e < 0 || e > 63) return {};
  const std::uint32_t s = (bits & 0x7FFFFFu) | 0x800000u;
  if (e >= 23) return {true, e == 23 && (s & 1) != 0};
  const int units = 23 - e;  // the units bit; the bits below it are the fraction
  if ((s & ((std::uint32_t{1} << units) - 1)) != 0) return {};
  return {true, ((s >> units) & 1) != 0};
}

}  // namespace torvek::series::summation
