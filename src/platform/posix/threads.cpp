// UsableCores, the wait word's sleep and wake, and NewThreadsIgnoreSignals on Linux:
// sched_getaffinity, the futex (short sleeps on a system without one) and pthread_sigmask.
#include "platform/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace torvek::platform {

int UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  return 1;
}

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

// The futex waits on the word's own 32 bits: an atomic of 32 bits is those bits, lock-free.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void WaitWord::Sleep(std::uint32_t seen, Clock::duration at_most) {
#if defined(__linux__)
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at_most).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Returns at once when the word is no longer `seen`; a wake, a signal or the timeout end it.
  // A 32-bit target built with a 64-bit time_t passes its timespec to the futex of 64-bit times.
#if defined(SYS_futex_time64)
  const long futex = sizeof(timeout.tv_sec) > sizeof(long) ? SYS_futex_time64 : SYS_futex;
#else
  const long futex = SYS_futex;
#endif
  ::syscall(futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
#else
  (void)seen;
  std::this_thread::sleep_for(std::min<Clock::duration>(at_most, std::chrono::microseconds(50)));
#endif
}

void WaitWord::Wake() {
#if defined(__linux__)
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}

}  // namespace torvek::platform
