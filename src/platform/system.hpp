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

// The platform of this process; one at a time. A standard descriptor closed when it is opened
// behaves as a stream that refuses every byte, and never becomes one the platform opens itself.
// It lives in static storage: on the heap its stream buffers (128 KiB) would take a memory
// mapping of their own, made and unmade at every start, a cost a small piped run notices
// (bench/startup_bench).
SystemHandle OpenSystem();

}  // namespace torvek::platform
