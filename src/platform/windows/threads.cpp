// UsableCores, the wait word's sleep and wake, and NewThreadsIgnoreSignals on Windows: the process
// affinity mask, WaitOnAddress and WakeByAddressAll (Windows 8 and later), and no signals.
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

// WaitOnAddress compares the word's own 32 bits: an atomic of 32 bits is those bits, lock-free.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void WaitWord::Sleep(std::uint32_t seen, Clock::duration at_most) {
  // Whole milliseconds, at least one: a shorter sleep is a look again, which the caller makes.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at_most).count();
  WaitOnAddress(&value_, &seen, sizeof seen, static_cast<DWORD>(ms < 1 ? 1 : ms));
}

void WaitWord::Wake() { WakeByAddressAll(&value_); }

// The system starts a new thread on an idle processor by itself: nothing to place.
ThreadPlaces::ThreadPlaces() = default;
void ThreadPlaces::Place(std::thread&, int) const {}
void ThreadPlaces::Settle() const {}
int ThreadPlaces::Processor(int) const { return -1; }
int ThreadPlaces::Here() const { return -1; }
void ThreadPlaces::MoveTo(int) const {}

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() = default;
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() = default;

}  // namespace torvek::platform
