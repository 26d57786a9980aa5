#include "run/program.hpp"

#include "calc/series.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "run/ending.hpp"
#include "run/lifecycle.hpp"

namespace torvek::run {

int RunProgram(platform::Screen& screen, platform::Keyboard& keyboard, platform::Streams& streams,
               platform::Process& process, int workers) {
  // Classified once, here: the mode never changes during the run.
  const auto mode = streams.output_is_console() ? console::OutputMode::ScreenMode
                                                : console::OutputMode::StreamMode;
  console::ScreenModel screen_model(screen);
  console::Output output(mode, streams, screen_model);
  console::LineEditor editor(output, keyboard, streams.input_is_console());
  calc::SeriesVariables vars;
  try {
    StartRun(process, output);
    calc::SumOptions options;
    options.workers = workers;
    calc::RunSeries(output, editor, vars, options);  // never returns: every run ends by a RunEnding
  } catch (const RunEnding& ending) {
    return FinishRun(ending, output, keyboard, process);
  }
}

}  // namespace torvek::run
