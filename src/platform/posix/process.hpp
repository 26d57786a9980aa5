// The process's surroundings on a POSIX system: its environment, and the Process of a run that
// has no terminal to hold.
//
// EnvironmentVariable: a variable of the environment (getenv, which takes the first entry of
//   that name, as EntryValue does), what every POSIX Process gives (TerminalSession's too).
// SystemProcess: the Process of a run with neither its keys nor its screen at a terminal. There
//   is no Ctrl+C handling of its own to switch off (no key reaches the run but through the
//   streams), and nothing to give back: its signals are the streams' (StreamEndingSignals).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.hpp"

namespace torvek::platform {

std::optional<std::string> EnvironmentVariable(std::string_view name);

class SystemProcess final : public Process {
 public:
  std::optional<std::string> variable(std::string_view name) override { return EnvironmentVariable(name); }
  void break_handling_off() override {}
  void restore() override {}
};

}  // namespace torvek::platform
