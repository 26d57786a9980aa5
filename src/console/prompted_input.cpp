#include "console/prompted_input.hpp"

#include <cassert>
#include <cstddef>
#include <string>
#include <vector>

#include "endings/messages.hpp"
#include "number/number_scan.hpp"

namespace torvek::console {

namespace {

// What became of one answer line.
struct AnswerCheck {
  bool accepted = false;
  endings::ErrorNumber error = 0;  // a conversion error (6 or 13) that refused it; 0 for a syntax refusal
};

// The run-time error a scanned item's conversion failed with (6 Overflow, 13 Type mismatch), or
// 0. Such an error refuses the answer, which is asked again, instead of ending the run.
endings::ErrorNumber ConversionError(number::ScanError error) {
  switch (error) {
    case number::ScanError::None: return 0;
    case number::ScanError::Overflow: return endings::kOverflow;
    case number::ScanError::TypeMismatch: return endings::kTypeMismatch;
  }
  return 0;
}

// The check of a whole answer: every item converted, separated by commas, and nothing but
// blanks after the last one. The values go to `values`; nothing is stored by this function.
AnswerCheck CheckAnswer(std::string_view answer, std::size_t item_count, std::vector<float>& values) {
  values.clear();
  std::size_t pos = 0;
  for (std::size_t item = 0; item < item_count; ++item) {
    const number::NumberScan scan = number::ScanNumber(answer, pos);
    if (const endings::ErrorNumber error = ConversionError(scan.error); error != 0) return AnswerCheck{false, error};
    values.push_back(scan.value);
    pos = scan.end;
    while (pos < answer.size() && number::IsBlank(answer[pos])) ++pos;
    const bool last = item + 1 == item_count;
    if (last) {
      if (pos != answer.size()) return AnswerCheck{};  // "1,2", "12abc": something after the last item
    } else {
      if (pos == answer.size() || answer[pos] != ',') return AnswerCheck{};  // too few items
      ++pos;
    }
  }
  return AnswerCheck{true, 0};
}

}  // namespace

void PromptedInput(Output& output, LineEditor& editor, const InputStatement& statement, std::span<float* const> items) {
  assert(!items.empty());
  std::vector<float> values;
  values.reserve(items.size());
  for (;;) {
    // The prompt, "? ", and a fresh answer line where the prompt ended.
    output.WriteText(statement.prompt);
    if (!statement.noQuestionMark) output.WriteText("? ");
    const std::string answer = editor.EditLine(statement.site);

    // The line end. In StreamMode the answer typed at the console also stands on the screen
    // (the stream got it at Enter), so the screen gets its own line end as well.
    if (!statement.noLineEnd) {
      output.EndLine();
      if (output.mode() == OutputMode::StreamMode && editor.input_is_console()) output.screen().NewLine();
    }

    // Accepted only whole; then every destination is written, in order.
    const AnswerCheck check = CheckAnswer(answer, items.size(), values);
    if (check.accepted) {
      for (std::size_t i = 0; i < items.size(); ++i) *items[i] = values[i];
      return;
    }

    // Refused: the redo sequence, an empty line, the bare message of a conversion error (no
    // location, the run goes on), "Redo from start", and the statement again from its prompt. The
    // values of this answer are dropped.
    output.EndLine();
    if (check.error != 0) {
      output.WriteText(endings::MessageText(check.error));
      output.EndLine();
    }
    output.WriteText("Redo from start");
    output.EndLine();
  }
}

void PromptedInput(Output& output, LineEditor& editor, std::string_view prompt, float& destination,
                   endings::Site site) {
  const InputStatement statement{prompt, false, false, site};
  float* const items[] = {&destination};
  PromptedInput(output, editor, statement, items);
}

}  // namespace torvek::console
