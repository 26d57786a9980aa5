// The printed form of a single.
//
// FormatSingle(x) gives the number text: a sign position ("-" when the sign bit is set, else a
// blank; zero, negative zero too, always a blank) and a body of at most 7 significant digits.
// The digits: the exact magnitude rounded to 16 significant digits (nearest), trailing zeros
// dropped, then cut to 7 with the eighth digit rounding half up (away from zero), carrying to the
// left. Plain form when the exponent e of the last digit and the digit count m satisfy |e| <= 7
// and m + e <= 7 (".05", "123.456", "1000000"; no zero before the point), exponential otherwise
// ("1.234568E+07", "1E-08"; the exponent always signed, at least two digits).
// Precondition: x is finite. The text is 2 to 13 characters. Does not allocate.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvek::console {

struct NumberText {
  char chars[16] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {chars, length}; }
};

NumberText FormatSingle(float value);

}  // namespace torvek::console
