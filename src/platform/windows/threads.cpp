// UsableCores, the waits and NewThreadsIgnoreSignals on Windows: the process affinity mask,
// WaitOnAddress and WakeByAddressAll (Windows 8 and later), and no signals.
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

void WaitWhileEquals(const std::atomic<std::int64_t>& word, std::int64_t seen) {
  static_assert(sizeof(std::atomic<std::int64_t>) == sizeof(std::int64_t) && std::atomic<std::int64_t>::is_always_lock_free,
                "WaitOnAddress compares the word itself");
  WaitOnAddress(const_cast<std::atomic<std::int64_t>*>(&word), &seen, sizeof seen, INFINITE);
}

void WakeAll(std::atomic<std::int64_t>& word) { WakeByAddressAll(&word); }

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() = default;
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() = default;

}  // namespace torvek::platform
