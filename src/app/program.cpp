#include "app/program.hpp"

#include <cstdlib>

#include "app/lifecycle.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "endings/ending.hpp"
#include "series/series.hpp"

namespace torvek::app {

namespace {

// The end carried out where the run meets it, then the process ended by the caller's exit.
class ExitingFinisher final : public endings::Finisher {
 public:
  ExitingFinisher(console::Output& output, platform::Keyboard& keyboard, platform::Process& process,
                  const ProcessExit& exit)
      : output_(output), keyboard_(keyboard), process_(process), exit_(exit) {}

  [[noreturn]] void Finish(const endings::RunEnding& ending) override {
    endings::SetFinisher(nullptr);
    exit_(FinishRun(ending, output_, keyboard_, process_));
    std::abort();  // an exit that returned: the process cannot go on past its end
  }

 private:
  console::Output& output_;
  platform::Keyboard& keyboard_;
  platform::Process& process_;
  const ProcessExit& exit_;
};

// The finisher for the time of the run, on this thread.
struct FinisherInPlace {
  explicit FinisherInPlace(endings::Finisher* finisher) { endings::SetFinisher(finisher); }
  ~FinisherInPlace() { endings::SetFinisher(nullptr); }
  FinisherInPlace(const FinisherInPlace&) = delete;
  FinisherInPlace& operator=(const FinisherInPlace&) = delete;
};

}  // namespace

int RunProgram(platform::Screen& screen, platform::Keyboard& keyboard, platform::Streams& streams,
               platform::Process& process, int workers, const ProcessExit& exit) {
  // Classified once, here: the mode never changes during the run.
  const auto mode = streams.output_is_console() ? console::OutputMode::ScreenMode : console::OutputMode::StreamMode;
  console::ScreenModel screen_model(screen);
  console::Output output(mode, streams, screen_model);
  console::LineEditor editor(output, keyboard, streams.input_is_console());
  series::SeriesVariables vars;
  ExitingFinisher finisher(output, keyboard, process, exit);
  const FinisherInPlace in_place(exit ? &finisher : nullptr);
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
