// The real platform of a run: picks and owns the implementations for this process's streams.
//
// Standard output a terminal: ScreenMode on it. Otherwise the stream implementation, with the
// controlling terminal (when there is one) as the screen of StreamMode. Standard input a
// terminal: keys from it; otherwise bytes of the stream as keys.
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

std::unique_ptr<System> OpenSystem();

}  // namespace torvek::platform
