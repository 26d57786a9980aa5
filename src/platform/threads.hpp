// What the process may use of the machine for worker threads, and starting them so that no
// signal reaches them.
//
// UsableCores: the processors this process may run on (its CPU affinity), at least 1.
// NewThreadsIgnoreSignals: while an object lives, threads started by this thread block every
// signal (they inherit the mask), so the process's signals go to the threads that handle them:
// the terminal's handlers and the line editor's waits keep working while workers compute.
#pragma once

#include <signal.h>

namespace torvek::platform {

int UsableCores();

class NewThreadsIgnoreSignals {
 public:
  NewThreadsIgnoreSignals();
  ~NewThreadsIgnoreSignals();
  NewThreadsIgnoreSignals(const NewThreadsIgnoreSignals&) = delete;
  NewThreadsIgnoreSignals& operator=(const NewThreadsIgnoreSignals&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace torvek::platform
