#include "emulation.hpp"

#include <string_view>
#include <utility>

namespace torvek::testing {

void DropEmulatorReports(std::string& bytes, bool& in_report) {
  if (!kUnderEmulator) return;
  // The report is one write() of the emulator, so its start comes in one piece; its end may come
  // in a later read (the terminal's output processing sends the CR LF apart).
  constexpr std::string_view kStart = "qemu: uncaught target signal ";
  std::string kept;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (in_report) {
      const std::size_t end = bytes.find('\n', at);
      if (end == std::string::npos) break;
      at = end + 1;
      in_report = false;
      continue;
    }
    const std::size_t start = bytes.find(kStart, at);
    kept.append(bytes, at, start == std::string::npos ? std::string::npos : start - at);
    if (start == std::string::npos) break;
    in_report = true;
    at = start + kStart.size();
  }
  bytes = std::move(kept);
}

}  // namespace torvek::testing
