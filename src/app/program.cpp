/*
 * Joins the platform's interfaces into one run, in which a thrown RunEnding is what carries
 * control from the series to FinishRun and its exit status.
 */
#include "app/program.hpp"

#include "series/series.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "endings/ending.hpp"
#include "app/lifecycle.hpp"

namespace torvek::app {

int RunProgram(platform::Screen& screen, platform::Keyboard& keyboard, platform::Streams& streams,
               platform::Process& process, int workers) {
  // Classified once, here: the mode never changes during the run.
  const auto mode = streams.output_is_console() ? console::OutputMode::ScreenMode
                                                : console::OutputMode::StreamMode;
  // Declared outside the try block: the handler still needs output, and through it this model,
  // after unwinding.
  console::ScreenModel screen_model(screen);
  console::Output output(mode, streams, screen_model);
  // Input is classified separately: with answers piped in and output on the console, the mode is
  // ScreenMode yet this flag is false.
  console::LineEditor editor(output, keyboard, streams.input_is_console());
  series::SeriesVariables vars;
  try {
    StartRun(process, output);
    series::SumOptions options;
    options.workers = workers;
    series::RunSeries(output, editor, vars, options);  // never returns: every run ends by a endings::RunEnding
  } catch (const endings::RunEnding& ending) {
    return FinishRun(ending, output, keyboard, process);
  }
}

}  // namespace torvek::app
