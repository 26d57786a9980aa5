// The input statement: a prompt, an answer line, checked and converted, or "Redo from start".
//
// PromptedInput writes the prompt and "? ", reads the answer with the line editor, ends the line,
// and converts the answer item by item (items separated by commas, nothing but blanks after the
// last). A refused answer gives an empty line, the message of a conversion error (Overflow, Type
// mismatch) if there was one, "Redo from start", and the prompt again; the destinations are
// written only once the whole answer is accepted. Errors 6 and 13 of the conversion come back
// from the number scanner as values and never end the run; a break or the end of redirected
// input, raised by the line editor, does.
#pragma once

#include <span>
#include <string_view>

#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "endings/ending.hpp"

namespace torvek::console {

struct InputStatement {
  std::string_view prompt;
  bool noQuestionMark = false;
  bool noLineEnd = false;
  endings::Site site = endings::Site::None;  // where error 62 is reported
};

void PromptedInput(Output& output, LineEditor& editor, const InputStatement& statement, std::span<float* const> items);

// The program's form: one single, both options off.
void PromptedInput(Output& output, LineEditor& editor, std::string_view prompt, float& destination, endings::Site site);

}  // namespace torvek::console
