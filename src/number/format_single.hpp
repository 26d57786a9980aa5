// The printed form of a single.
//
// FormatSingle(x) gives the number text: a sign position ("-" when the sign bit is set, else a
// blank; zero, negative zero too, always a blank) and a body of at most 7 significant digits.
// The digits: the exact magnitude rounded to 16 significant digits (nearest, an exact half up,
// away from zero; the even digit instead would never change the text: format_single.cpp),
// trailing zeros dropped, then cut to 7 with the eighth digit rounding half up (away from zero),
// carrying to the left. Together the two round the magnitude once to 7 digits, halves up.
// Plain form when the exponent e of the last digit and the digit count m satisfy |e| <= 7 and
// m + e <= 7 (".05", "123.456", "1000000"; no zero before the point), exponential otherwise
// ("1.234568E+07", "1E-08"; the exponent always signed, at least two digits).
// Exact for every finite single: integer arithmetic only, no floating point, no printf.
// Precondition: x is finite (asserted). The text is 2 to 13 characters, without the trailing
// blank that PrintSingle adds. Does not allocate; no state, safe to call from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvek::number {

struct NumberText {
  char chars[16] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {chars, length}; }
};

NumberText FormatSingle(float value);

}  // namespace torvek::number
