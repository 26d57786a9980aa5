// torvek: the sum of a series whose term is A^n*B+C.
//
// The entry point opens the real platform of this process (standard streams, terminal, keyboard,
// environment) and runs the program once over it; the exit status is the run's.
#include "platform/system.hpp"
#include "platform/threads.hpp"
#include "run/program.hpp"

int main() {
  using namespace torvek;
  auto system = platform::OpenSystem();
  // One worker for each core this process may use besides its own thread: none on one core.
  const int workers = platform::UsableCores() - 1;
  const int status = run::RunProgram(system->screen(), system->keyboard(), system->streams(),
                                     system->process(), workers);
  return status;
}
