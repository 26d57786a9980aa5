// UsableCores and NewThreadsIgnoreSignals on Windows: the process affinity mask, and no signals.
#include "platform/threads.hpp"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace torvek::platform {

int UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    const int count = std::popcount(static_cast<std::uint64_t>(process));
    if (count > 0) return count;
  }
  return 1;
}

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() = default;
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() = default;

}  // namespace torvek::platform
