// UsableCores, the waits and NewThreadsIgnoreSignals on Linux: sched_getaffinity, std::atomic's
// wait (a futex) and pthread_sigmask.
#include "platform/threads.hpp"

#include <pthread.h>
#include <sched.h>

namespace torvek::platform {

int UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails where the kernel's mask outgrows cpu_set_t; the answer is then 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  return 1;
}

void WaitWhileEquals(const std::atomic<std::int64_t>& word, std::int64_t seen) {
  // A change back to `seen` before the waiter looks can go unnoticed.
  word.wait(seen, std::memory_order_acquire);
}

// Store the new value first: a waiter that finds the old one sleeps again.
void WakeAll(std::atomic<std::int64_t>& word) { word.notify_all(); }

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

// The mask is per thread, so the object must end on the thread that made it.
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace torvek::platform
