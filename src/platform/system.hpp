// The real platform of a run: picks and owns the implementations for this process's streams.
//
// Standard output a terminal (a console): ScreenMode on it. Otherwise the stream implementation,
// with the controlling terminal (the process's console), when there is one, as the screen of
// StreamMode. Standard input a terminal: keys from it; otherwise bytes of the stream as keys.
// The interface is portable; OpenSystem is each system's (posix/system.cpp,
// windows/windows_system.cpp), linked by the composition root. The page has none: its one
// platform is WebSystem (web/web_platform.hpp).
#pragma once

#include <memory>
#include <string_view>

#include "platform/interfaces.hpp"

namespace torvek::platform {

class System {
 public:
  virtual ~System() = default;
  virtual Screen& screen() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Streams& streams() = 0;
  virtual Process& process() = 0;
};

// Ends the System that OpenSystem() made (it does not live on the heap).
struct SystemCloser {
  void operator()(System* system) const { system->~System(); }
};
using SystemHandle = std::unique_ptr<System, SystemCloser>;

// First thing in main, before anything else runs: the process's own handling of the signals
// that end it from here on (POSIX: the ending signals' handlers, a Ctrl+C typed at the terminal
// held as the key it is until the run knows whether its keys come from there; an outside
// SIGPIPE told from a write's own). Nothing on Windows, whose console events are the run's.
void StartProcess();
// The start is over without a run (the command line answered): a Ctrl+C held since the start
// ends the process now, as it would have without the hold.
void EndStartup();
// Writes all of `bytes` to the standard output, unbuffered, for what the command line prints:
// 0, or the errno of the refusal (EPIPE when the reader has gone, on every system).
int WriteStandardOutput(std::string_view bytes);

// The platform of this process; one at a time. A standard descriptor closed when it is opened
// behaves as a stream that refuses every byte, and never becomes one the platform opens itself.
// It lives in static storage: on the heap its stream buffers (128 KiB) would take a memory
// mapping of their own, made and unmade at every start, a cost a small piped run notices
// (bench/startup_bench).
SystemHandle OpenSystem();

}  // namespace torvek::platform
