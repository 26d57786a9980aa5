#include "platform/posix/process.hpp"

extern char** environ;

namespace torvek::platform {

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace torvek::platform
