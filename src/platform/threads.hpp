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
#pragma once

#include <atomic>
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

}  // namespace torvek::platform
