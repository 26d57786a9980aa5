/*
 * Reads an environment variable into an owned copy.
 */
#include "platform/posix/process.hpp"

#include <cstdlib>

namespace torvek::platform {

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  // A string_view may lack the terminating null getenv needs.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  // Only unset gives nullopt; an empty value gives "".
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace torvek::platform
