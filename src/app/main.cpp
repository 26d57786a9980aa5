// torvek: the sum of a series whose term is A^n*B+C.
//
// The entry point performs the start of the run, runs the statements, and carries out whichever
// end stopped them; the run ending is caught here and nowhere else but the prompted input.
#include "calc/series.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "platform/system.hpp"
#include "run/ending.hpp"
#include "run/lifecycle.hpp"

int main() {
  using namespace torvek;
  auto system = platform::OpenSystem();
  platform::Streams& streams = system->streams();
  const auto mode =
      streams.output_is_console() ? console::OutputMode::ScreenMode : console::OutputMode::StreamMode;
  console::ScreenModel screen(system->screen());
  console::Output output(mode, streams, screen);
  console::LineEditor editor(output, system->keyboard(), streams.input_is_console());
  calc::SeriesVariables vars;
  try {
    run::StartRun(system->process(), output);
    calc::RunSeries(output, editor, vars);
  } catch (const run::RunEnding& ending) {
    return run::FinishRun(ending, output, system->keyboard(), system->process());
  }
}
