// torvek: the sum of a series whose term is A^n*B+C.
//
// The entry point answers the command line (--help, --version, a wrong one) without touching the
// terminal; with no arguments it opens the real platform of this process (standard streams,
// terminal, keyboard, environment) and runs the program once over it; the exit status is the
// run's. The run ends the process where it ends: the platform is given back (the terminal, the
// output sent, the unused input left in place) and the process exits there.
#include <cstdlib>

#include "app/command_line.hpp"
#include "app/program.hpp"
#include "platform/system.hpp"
#include "platform/threads.hpp"

int main(int argc, char** argv) {
  using namespace torvek;
  // Before anything else: a signal from the first moment on ends the run as every later one
  // does, and a Ctrl+C typed as the program starts is the break key.
  platform::StartProcess();
  if (const auto status = app::HandleCommandLine(argc, argv)) {
    platform::EndStartup();
    return *status;
  }
  auto system = platform::OpenSystem();
  // One worker for each core this process may use besides its own thread: none on one core.
  const int workers = platform::UsableCores() - 1;
  const app::ProcessExit exit = [&system](int status) {
    system.reset();
    std::exit(status);
  };
  return app::RunProgram(system->screen(), system->keyboard(), system->streams(), system->process(), workers, exit);
}
