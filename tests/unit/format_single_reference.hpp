// A slow, independent reference for FormatSingle, shared by the unit test and the exhaustive check.
//
// It works on the complete decimal expansion of the single, as a string of digits: every finite
// single is m * 2^k with k >= -149, so |x| * 10^149 = m * 5^149 * 2^(k + 149) is an integer (GMP)
// whose decimal digits are those of |x|, the point standing 149 places from the right. The rounding
// steps are then done on digit strings, as a person would by hand:
//   1. round to 16 significant digits at the 17th digit (above 5, or 5 with anything nonzero
//      after it, rounds up; an exact 5 is a tie, decided by `TieRule`);
//   2. cut to 7 digits, rounding up when the eighth digit is 5 or more;
//   3. lay out: plain when at most 7 digits stand before the point and at most 7 after it.
// Besides the text it reports two facts about the value, for the exhaustive check: whether step 1
// met a tie (and whether the other tie rule would change the text), and whether a single rounding
// of the exact value to 7 digits, half up, would print something else (double rounding showing).
#pragma once

#include <gmp.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace torvek::test {

enum class TieRule { ToEven, HalfUp };

struct ReferenceResult {
  std::string text;                  // sign position and body, no trailing blank
  bool tieAt16 = false;              // the exact decimal has exactly 17 digits, the last a 5
  bool tieRuleMatters = false;       // the other tie rule would print a different text
  bool doubleRoundingShows = false;  // rounding the exact value once to 7 digits differs
};

class FormatReference {
 public:
  FormatReference() {
    mpz_init(scaled_);
    mpz_init(pow5_);
    mpz_ui_pow_ui(pow5_, 5, 149);
  }
  ~FormatReference() {
    mpz_clear(scaled_);
    mpz_clear(pow5_);
  }
  FormatReference(const FormatReference&) = delete;
  FormatReference& operator=(const FormatReference&) = delete;

  ReferenceResult Format(float value, TieRule rule = TieRule::ToEven) {
    ReferenceResult result;
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const unsigned biased = (bits >> 23) & 0xFF;
    const unsigned fraction = bits & 0x7FFFFF;
    const bool negative = (bits >> 31) != 0;
    if (biased == 0 && fraction == 0) {
      result.text = " 0";
      return result;
    }
    const unsigned long m = biased == 0 ? fraction : (fraction | 0x800000u);
    const int k = biased == 0 ? -149 : static_cast<int>(biased) - 150;

    // The exact decimal expansion: digits_ holds |x| * 10^149, so the first digit has the
    // decimal exponent length - 150.
    mpz_mul_ui(scaled_, pow5_, m);
    mpz_mul_2exp(scaled_, scaled_, static_cast<mp_bitcnt_t>(k + 149));
    mpz_get_str(exact_, 10, scaled_);
    const int exactLength = static_cast<int>(std::strlen(exact_));
    const int exactExponent = exactLength - 150;

    Digits sixteen = RoundTo16(exactLength, exactExponent, rule, &result.tieAt16);
    Digits seven = RoundTo7(sixteen);
    const std::string sign = negative ? "-" : " ";
    result.text = sign + Layout(seven);

    if (result.tieAt16) {
      const TieRule other = rule == TieRule::ToEven ? TieRule::HalfUp : TieRule::ToEven;
      bool ignored;
      result.tieRuleMatters = Layout(RoundTo7(RoundTo16(exactLength, exactExponent, other, &ignored))) != Layout(seven);
    }
    Digits whole;
    whole.length = exactLength;
    whole.exponent = exactExponent;
    std::memcpy(whole.d, exact_, static_cast<std::size_t>(exactLength));
    StripZeros(whole);
    result.doubleRoundingShows = Layout(RoundTo7(whole)) != Layout(seven);
    return result;
  }

 private:
  // A digit string d[0..length) with the decimal exponent of its first digit.
  struct Digits {
    char d[200];
    int length = 0;
    int exponent = 0;
  };

  static void StripZeros(Digits& x) {
    while (x.length > 1 && x.d[x.length - 1] == '0') --x.length;
  }

  // Keeps the first `keep` digits and adds one in the last of them when `up`, carrying; nines
  // carrying out of the first digit become "1" one decade higher.
  static void Cut(Digits& x, int keep, bool up) {
    if (x.length > keep) x.length = keep;
    if (up) {
      int i = x.length - 1;
      while (i >= 0 && x.d[i] == '9') x.d[i--] = '0';
      if (i >= 0) {
        ++x.d[i];
      } else {
        x.d[0] = '1';
        x.length = 1;
        ++x.exponent;
      }
    }
    StripZeros(x);
  }

  Digits RoundTo16(int length, int exponent, TieRule rule, bool* tie) const {
    Digits x;
    x.length = length;
    x.exponent = exponent;
    std::memcpy(x.d, exact_, static_cast<std::size_t>(length));
    StripZeros(x);
    *tie = false;
    if (x.length <= 16) return x;
    const char next = x.d[16];
    bool up = next > '5';
    if (next == '5') {
      if (x.length > 17) {
        up = true;  // trailing zeros are stripped, so something nonzero follows
      } else {
        *tie = true;
        up = rule == TieRule::HalfUp || ((x.d[15] - '0') % 2 == 1);
      }
    }
    Cut(x, 16, up);
    return x;
  }

  static Digits RoundTo7(Digits x) {
    if (x.length <= 7) return x;
    Cut(x, 7, x.d[7] >= '5');
    return x;
  }

  // The body for D with its first digit at decimal exponent E: plain when at most 7 digits stand
  // before the point (E <= 6) and at most 7 after it (length - 1 - E <= 7).
  static std::string Layout(const Digits& x) {
    const int e = x.exponent;
    const std::string digits(x.d, static_cast<std::size_t>(x.length));
    std::string body;
    if (e <= 6 && x.length - 1 - e <= 7) {
      std::string whole, fraction;
      if (e >= 0) {
        whole = digits.substr(0, std::min<std::size_t>(digits.size(), e + 1));
        while (static_cast<int>(whole.size()) < e + 1) whole += '0';
        if (static_cast<int>(digits.size()) > e + 1) fraction = digits.substr(e + 1);
      } else {
        fraction.assign(static_cast<std::size_t>(-e - 1), '0');
        fraction += digits;
      }
      body = whole;
      if (!fraction.empty()) {
        body += '.';
        body += fraction;
      }
    } else {
      body = digits.substr(0, 1);
      if (digits.size() > 1) {
        body += '.';
        body.append(digits, 1);
      }
      const int magnitude = e < 0 ? -e : e;
      body += e < 0 ? "E-" : "E+";
      if (magnitude < 10) body += '0';
      body += std::to_string(magnitude);
    }
    return body;
  }

  mpz_t scaled_;
  mpz_t pow5_;
  char exact_[260];  // |x| < 2^128 gives at most 39 + 149 digits
};

}  // namespace torvek::test
