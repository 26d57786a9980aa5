// An independent reading of the number syntax and conversion of a typed item, shared by the
// number scanner's fuzz target and the whole-run fuzz target:
//   - the syntax as a pattern over the item's characters: for a decimal item the blanks are
//     dropped first (they are ignored everywhere inside it), then
//       [sign] ( ".." | digits [ "." digits ] ) [ (E|D) [sign] digits ] [suffix]
//     is matched greedily, with ".." ending the number; an &-item is matched on the raw characters
//     as "&" [H|O] [sign] digits [suffix] with no blanks;
//   - the values in exact integers and rationals (GMP): N and K are taken from the exact
//     mantissa, the exponent and the whole-number facts from exact digit values, and the
//     conversion runs through the exact rational model with every rounding written out.
// Model(line, pos) gives the error, the single's bits and the position after the item.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/model/number_scan_model.hpp"
#include "arith/ten_powers.hpp"
#include "number/number_scan.hpp"

namespace torvek::fuzz_model {

using torvek::number::ScanError;

struct Expected {
  ScanError error = ScanError::None;
  std::uint32_t bits = 0;
  std::size_t end = 0;
};

inline bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool Decimal(char c) { return c >= '0' && c <= '9'; }
inline bool ExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }
inline bool Sign(char c) { return c == '+' || c == '-'; }
inline bool SuffixChar(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

inline int RadixDigit(char c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < radix ? d : -1;
}

// Whole-number facts decide "%" and "&"; a suffix on anything else is refused.
inline ScanError Suffix(char suffix, bool whole, const mpz_class& v) {
  if (suffix == '%' && !(whole && v >= -32768 && v <= 32767)) return ScanError::TypeMismatch;
  if (suffix == '&' && !(whole && v >= mpz_class("-2147483648") && v <= mpz_class("2147483647")))
    return ScanError::TypeMismatch;
  return ScanError::None;
}

inline Expected ModelRadix(std::string_view line, std::size_t at) {
  std::size_t i = at + 1;
  int radix = 8;
  if (i < line.size() && (line[i] == 'H' || line[i] == 'h')) {
    radix = 16;
    ++i;
  } else if (i < line.size() && (line[i] == 'O' || line[i] == 'o')) {
    ++i;
  }
  bool minus = false;
  if (i < line.size() && Sign(line[i])) minus = line[i++] == '-';
  mpz_class digits = 0;
  while (i < line.size() && RadixDigit(line[i], radix) >= 0) digits = digits * radix + RadixDigit(line[i++], radix);
  const bool ampersand = i < line.size() && line[i] == '&';
  char suffix = 0;
  if (i < line.size() && SuffixChar(line[i])) suffix = line[i++];
  Expected x;
  x.end = i;
  const mpz_class two32 = mpz_class(1) << 32, two31 = mpz_class(1) << 31;
  if (digits >= two32) {
    x.error = ScanError::Overflow;
    return x;
  }
  mpz_class u = minus ? mpz_class((two32 - digits) % two32) : digits;
  mpz_class value;
  if (u < 65536 && !ampersand) {
    value = u >= 32768 ? mpz_class(u - 65536) : u;
  } else {
    value = u >= two31 ? mpz_class(u - two32) : u;
  }
  const bool whole = digits < two31 || (minus && digits == two31);
  const mpq_class magnitude = torvek::model::RoundSingle(mpq_class(abs(value)));
  x.bits = torvek::model::SingleBits(value < 0, magnitude);
  x.error = Suffix(suffix, whole, value);
  return x;
}

inline Expected ModelDecimal(std::string_view line, std::size_t at) {
  // The item's characters with blanks dropped, each with its place in the line.
  std::string text;
  std::vector<std::size_t> place;
  for (std::size_t i = at; i < line.size(); ++i) {
    if (!Blank(line[i])) {
      text += line[i];
      place.push_back(i);
    }
  }
  std::size_t k = 0;  // characters of `text` matched so far
  bool minus = false;
  if (k < text.size() && Sign(text[k])) minus = text[k++] == '-';

  std::string intDigits, fracDigits;
  bool point = false, exponentLetter = false, dots = false;
  std::string expDigits;
  bool expMinus = false;
  if (text.compare(k, 2, "..") == 0) {
    dots = true;
    k += 2;
  } else {
    while (k < text.size() && Decimal(text[k])) intDigits += text[k++];
    if (k < text.size() && text[k] == '.') {
      point = true;
      ++k;
      while (k < text.size() && Decimal(text[k])) fracDigits += text[k++];
    }
    if (k < text.size() && ExponentLetter(text[k])) {
      exponentLetter = true;
      ++k;
      if (k < text.size() && Sign(text[k])) expMinus = text[k++] == '-';
      while (k < text.size() && Decimal(text[k])) expDigits += text[k++];
    }
  }
  char suffix = 0;
  if (k < text.size() && SuffixChar(text[k])) suffix = text[k++];

  Expected x;
  x.end = k == 0 ? at : place[k - 1] + 1;

  // The exact mantissa intDigits.fracDigits.
  const std::string all = intDigits + fracDigits;
  mpz_class mantissaDigits = 0;
  if (!all.empty()) mantissaDigits = mpz_class(all, 10);
  if (mantissaDigits != 0) {
    const mpq_class mantissa = mpq_class(mantissaDigits) /
                               torvek::model::PowerOfTen(static_cast<long>(fracDigits.size()));
    mpz_class e = expDigits.empty() ? mpz_class(0) : mpz_class(expDigits, 10);
    if (e > 32767) e = 32767;
    if (expMinus) e = -e;
    const torvek::model::Digits18 d = torvek::model::FirstDigits(mantissa);
    long scale = e.get_si() + d.scale;
    if (scale < torvek::arith::kMinDecimalScale) scale = torvek::arith::kMinDecimalScale;
    if (scale > torvek::arith::kMaxDecimalScale) scale = torvek::arith::kMaxDecimalScale;
    const torvek::model::Outcome o = torvek::model::ModelDecimal(minus, d.n, static_cast<int>(scale));
    if (o.overflow) {
      x.error = ScanError::Overflow;
      return x;
    }
    x.bits = o.bits;
  }
  const bool whole = !point && !dots && !exponentLetter && !intDigits.empty();
  x.error = Suffix(suffix, whole, minus ? mpz_class(-mantissaDigits) : mantissaDigits);
  return x;
}

inline Expected Model(std::string_view line, std::size_t pos) {
  while (pos < line.size() && Blank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '&') return ModelRadix(line, pos);
  return ModelDecimal(line, pos);
}

}  // namespace torvek::fuzz_model
