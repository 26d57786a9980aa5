// What the process may use of the machine for worker threads, and starting them so that no
// signal reaches them.
//
// UsableCores: the processors this process may run on (its CPU affinity), at least 1.
// NewThreadsIgnoreSignals: while an object lives, threads started by this thread block every
// signal (they inherit the mask), so the process's signals go to the threads that handle them:
// the terminal's handlers and the line editor's waits keep working while workers compute.
// On Windows (windows/threads.cpp) the affinity is the process affinity mask, and there is
// nothing to block: no signal reaches a thread there (console events run on a thread of their
// own), so the object does nothing.
//
// WaitWhileEquals and WakeAll: the wait of a thread for a word to change, and the wake-up of every
// thread waiting on it. WaitWhileEquals may return before the word changed (callers look again).
// On Linux they are std::atomic's own wait and notify (a futex). On Windows they are
// WaitOnAddress and WakeByAddressAll: there the C++ library's wait (GCC 12's, without a futex)
// can miss a wake-up and leave the waiter asleep for ever.
// WaitUntil: returns the first value of `word` that `ready` accepts. It looks at the word for a
// few microseconds first (a hand-off between running threads costs no system call and no
// switch), then sleeps until the word changes: every change the waiter needs must be woken by
// its writer (WakeAll).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace torvek::platform {

int UsableCores();

void WaitWhileEquals(const std::atomic<std::int64_t>& word, std::int64_t seen);
void WakeAll(std::atomic<std::int64_t>& word);

class NewThreadsIgnoreSignals {
 public:
  NewThreadsIgnoreSignals();
  ~NewThreadsIgnoreSignals();
  NewThreadsIgnoreSignals(const NewThreadsIgnoreSignals&) = delete;
  NewThreadsIgnoreSignals& operator=(const NewThreadsIgnoreSignals&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t saved_;
#endif
};

// A pause in a spin: the processor's hint that this is a wait (less power, the other thread of
// the core runs faster), where it has one.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How long a wait spins before it sleeps: about the time a sleep and a wake-up cost, so that a
// wait shorter than that costs no more than it would asleep, and a longer one at most twice.
inline constexpr std::chrono::microseconds kSpinBeforeSleep{20};

template <typename Ready>
std::int64_t WaitUntil(const std::atomic<std::int64_t>& word, Ready ready) {
  std::int64_t seen = word.load(std::memory_order_acquire);
  if (ready(seen)) return seen;
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  for (int round = 1;; ++round) {
    CpuRelax();
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    WaitWhileEquals(word, seen);
    seen = word.load(std::memory_order_acquire);
    if (ready(seen)) return seen;
  }
}

}  // namespace torvek::platform
