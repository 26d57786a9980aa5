// The number syntax of typed answers and its exact conversion to single.
//
// ScanNumber reads one number item of an answer line from a position: leading blanks, then a
// decimal number (sign, digits with one point, an E or D exponent, blanks ignored anywhere inside)
// or an &H / &O / & whole number (no blanks inside), then an optional type suffix ! # % &.
// Decimal conversion: N = the first 18 significant digits (zero-padded to 18, the rest dropped),
// scale e = E + K - 18 limited to -346..314, x = N * 10^e in Extended by three factors (one per
// octal digit of |e|, each the power of ten rounded to a 64-bit significand), then rounded to
// double, then to single. Errors: Overflow when |x| >= 2^1024 - 2^970 or the double does not fit a
// single (magnitude >= (2 - 2^-24) * 2^127), and for &H/&O digits worth 2^32 or more;
// TypeMismatch for a "%" or "&" suffix on an item that is no whole number in 16 or 32 bits.
// Pure: no output, no global state, does not allocate.
//
// Contract of ScanNumber:
//   - Blanks are space, tab, line feed and carriage return. Leading blanks are skipped; inside a
//     decimal number they are ignored; an &H / &O / & number ends at the first blank.
//   - `end` is the position just after the last character taken into the item (its suffix
//     included). Blanks after the number are not taken unless a suffix follows them, so the caller
//     sees "12abc" end at 2 and "1 2 3 " at 5. An item with nothing in it ends where its leading
//     blanks end.
//   - Rounding is to nearest, ties to even, at every step; the arithmetic layer makes the
//     conversion (arith::DecimalToSingle), so the caller's floating-point settings do not change
//     the result.
//   - The item is scanned and converted first; only then is its suffix checked. So Overflow wins
//     over TypeMismatch ("1E39%"), and both are reported with the `end` the scan reached.
//   - A decimal number with no significant digit is +0 whatever sign and exponent were typed; a
//     nonzero decimal too small for single keeps its sign ("-1E-50" is -0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvek::number {

enum class ScanError : std::uint8_t { None, Overflow, TypeMismatch };

struct NumberScan {
  float value = 0.0f;   // the single to store (valid when error is None)
  std::size_t end = 0;  // the position after the number and its suffix
  ScanError error = ScanError::None;
};

// Scans and converts one item of `line` from `pos` (pos <= line.size()). The caller checks what
// follows `end` (blanks, then a comma or the end of the line).
NumberScan ScanNumber(std::string_view line, std::size_t pos);

// The blanks of an answer: space, tab, line feed and carriage return, inside a number and
// between items alike. An answer line typed at a keyboard or read from a stream holds only the
// space of them (Tab, Ctrl+J and Enter are keys, not characters), so the three control codes
// can only come from a caller's own text; they are blanks there too.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// N holds exactly this many significant digits: 10^17 <= N < 10^18.
inline constexpr int kSignificantDigits = 18;

}  // namespace torvek::number
