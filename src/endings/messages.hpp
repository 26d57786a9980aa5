// The texts of the run-time errors.
//
// One table for the whole program: the error report of an ended run and the messages the
// prompted input shows before "Redo from start" both take their text from MessageText.
#pragma once

#include <string_view>

#include "endings/ending.hpp"

namespace torvek::endings {

// The text of error `number`; "Unprintable error" for a number that has no text of its own.
std::string_view MessageText(ErrorNumber number);

}  // namespace torvek::endings
