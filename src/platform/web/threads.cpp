// UsableCores, the wait word's sleep and wake, and NewThreadsIgnoreSignals in the page.
//
// The page's program comes in two builds (cmake/web.cmake). With WebAssembly threads (a
// cross-origin isolated page): the threads the page gave the program (page::Threads), its own
// and the workers made ready for the summation; the wait word sleeps on the shared memory
// (Atomics.wait, through emscripten's futex calls; the program's own thread is a worker's, which
// may block). Without them: one thread, the summation starts no worker, nothing waits for
// another thread, and a sleep is a short pause. No signal reaches a thread of the page.
#include "platform/threads.hpp"

#include <algorithm>

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>

#include <climits>

#include "platform/web/page.hpp"
#else
#include <thread>
#endif

namespace torvek::platform {

// A page cannot choose its threads' processors: nothing to place.
ThreadPlaces::ThreadPlaces() = default;
void ThreadPlaces::Place(std::thread&, int) const {}
void ThreadPlaces::Settle() const {}
int ThreadPlaces::Processor(int) const { return -1; }
int ThreadPlaces::Here() const { return -1; }
void ThreadPlaces::MoveTo(int) const {}

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() = default;
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() = default;

#ifdef __EMSCRIPTEN_PTHREADS__

int UsableCores() { return std::max(page::Threads(), 1); }

// The futex calls take the word's address: the atomic is the word itself.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void WaitWord::Sleep(std::uint32_t seen, Clock::duration at_most) {
  const double ms = std::chrono::duration<double, std::milli>(at_most).count();
  emscripten_futex_wait(&value_, seen, ms);
}

void WaitWord::Wake() { emscripten_futex_wake(&value_, INT_MAX); }

#else

int UsableCores() { return 1; }

// No other thread can change the word: a sleep is a short pause before the caller looks again.
void WaitWord::Sleep(std::uint32_t, Clock::duration at_most) {
  std::this_thread::sleep_for(std::min<Clock::duration>(at_most, std::chrono::microseconds(50)));
}

void WaitWord::Wake() {}

#endif

}  // namespace torvek::platform
