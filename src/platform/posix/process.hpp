// The process's surroundings on a POSIX system: its environment, and the Process of a run that
// has no terminal to hold.
//
// EnvironmentEntries: the environment, "NAME=value" entries in their order (environ), what every
//   POSIX Process gives (TerminalSession's too).
// SystemProcess: the Process of a run with neither its keys nor its screen at a terminal. There
//   is no Ctrl+C handling of its own to switch off (no key reaches the run but through the
//   streams), and nothing to give back: its signals are the streams' (StreamEndingSignals).
#pragma once

#include <string>
#include <vector>

#include "platform/interfaces.hpp"

namespace torvek::platform {

std::vector<std::string> EnvironmentEntries();

class SystemProcess final : public Process {
 public:
  std::vector<std::string> environment() override { return EnvironmentEntries(); }
  void break_handling_off() override {}
  void restore() override {}
};

}  // namespace torvek::platform
