/*
 * Turns an error number into its fixed report text by one stateless switch.
 */
#include "endings/messages.hpp"

namespace torvek::endings {

std::string_view MessageText(ErrorNumber number) {
  // Each case returns a view of a string literal, so the result never dangles.
  switch (number) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kTypeMismatch: return "Type mismatch";
    case kInputPastEnd: return "Input past end of file";
    default: return "Unprintable error";  // also the text of 255
  }
}

}  // namespace torvek::endings
