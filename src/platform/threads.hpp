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
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace torvek::platform {

int UsableCores();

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
