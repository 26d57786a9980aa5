/*
 * Copies a capability string in one pass, dropping each closed $<...> group.
 */
#include "platform/terminal_traits.hpp"

namespace torvek::platform {

std::string WithoutPadding(std::string_view capability) {
  std::string out;
  out.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      const std::size_t close = capability.find('>', i + 2);
      // Without a closing '>', the '$' is copied like other text.
      if (close != std::string_view::npos) {
        // In "a$<5>b" i goes from 1 to 4; the loop's ++i then reaches 'b'.
        i = close;
        continue;
      }
    }
    out.push_back(capability[i]);
  }
  return out;
}

}  // namespace torvek::platform
