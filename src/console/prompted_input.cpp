#include "console/prompted_input.hpp"

#include <cassert>
#include <cstddef>
#include <string>
#include <vector>

#include "console/number_scan.hpp"
#include "run/messages.hpp"

namespace torvek::console {

namespace {

// What became of one answer line.
struct Verdict {
  bool accepted = false;
  run::ErrorNumber error = 0;  // a conversion error (6 or 13) that refused it; 0 for a syntax refusal
};

// Blanks between items: spaces, and tabs and line feeds, which an answer line cannot hold.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Converts one item from `pos`. A conversion error is raised as a run-time error, like every
// failed operation of the program; this is the one place where such an error is taken back and
// answered instead of ending the run. Anything else raised (there is nothing else below the
// scan today) goes on to end the run.
NumberScan ConvertItem(std::string_view answer, std::size_t pos, run::Site site, run::ErrorNumber& error) {
  try {
    const NumberScan scan = ScanNumber(answer, pos);
    switch (scan.error) {
      case ScanError::None: break;
      case ScanError::Overflow: run::RaiseError(run::kOverflow, site);
      case ScanError::TypeMismatch: run::RaiseError(run::kTypeMismatch, site);
    }
    return scan;
  } catch (const run::RunEnding& ending) {
    if (ending.kind != run::EndKind::Error ||
        (ending.number != run::kOverflow && ending.number != run::kTypeMismatch))
      throw;
    error = ending.number;
    return NumberScan{};
  }
}

// Steps 2 to 7 for a whole answer: every item converted, separated by commas, and nothing but
// blanks after the last one. The values go to `values`; nothing is stored by this function.
Verdict CheckAnswer(std::string_view answer, std::size_t item_count, run::Site site, std::vector<float>& values) {
  values.clear();
  std::size_t pos = 0;
  for (std::size_t item = 0; item < item_count; ++item) {
    run::ErrorNumber error = 0;
    const NumberScan scan = ConvertItem(answer, pos, site, error);
    if (error != 0) return Verdict{false, error};
    values.push_back(scan.value);
    pos = scan.end;
    while (pos < answer.size() && IsBlank(answer[pos])) ++pos;
    const bool last = item + 1 == item_count;
    if (last) {
      if (pos != answer.size()) return Verdict{};  // "1,2", "12abc": something after the last item
    } else {
      if (pos == answer.size() || answer[pos] != ',') return Verdict{};  // too few items
      ++pos;
    }
  }
  return Verdict{true, 0};
}

}  // namespace

void PromptedInput(Output& output, LineEditor& editor, const InputStatement& statement,
                   std::span<float* const> items) {
  assert(!items.empty());
  std::vector<float> values;
  values.reserve(items.size());
  for (;;) {
    // 1.1-1.3: the prompt, "? ", and a fresh answer line where the prompt ended.
    output.WriteText(statement.prompt);
    if (!statement.noQuestionMark) output.WriteText("? ");
    const std::string answer = editor.EditLine(statement.site);

    // 1.4: the line end. In StreamMode the answer typed at the console also stands on the screen
    // (the stream got it at Enter), so the screen gets its own line end as well.
    if (!statement.noLineEnd) {
      output.EndLine();
      if (output.mode() == OutputMode::StreamMode && editor.input_is_console()) output.screen().NewLine();
    }

    // 1.5-1.6: accepted only whole; then every destination is written, in order.
    const Verdict verdict = CheckAnswer(answer, items.size(), statement.site, values);
    if (verdict.accepted) {
      for (std::size_t i = 0; i < items.size(); ++i) *items[i] = values[i];
      return;
    }

    // 8. The redo sequence: an empty line, the bare message of a conversion error (no location,
    //    the run goes on), "Redo from start", and the statement again from its prompt. The values
    //    of this answer are dropped.
    output.EndLine();
    if (verdict.error != 0) {
      output.WriteText(run::MessageText(verdict.error));
      output.EndLine();
    }
    output.WriteText("Redo from start");
    output.EndLine();
  }
}

void PromptedInput(Output& output, LineEditor& editor, std::string_view prompt, float& destination,
                   run::Site site) {
  const InputStatement statement{prompt, false, false, site};
  float* const items[] = {&destination};
  PromptedInput(output, editor, statement, items);
}

}  // namespace torvek::console
