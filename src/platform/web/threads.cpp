// UsableCores, the wait word's sleep and wake, and NewThreadsIgnoreSignals in the page: the
// program runs on the page worker's one thread (the build has no WebAssembly threads), so the
// summation starts no worker, nothing waits for another thread, and no signal reaches one.
#include "platform/threads.hpp"

#include <thread>

namespace torvek::platform {

int UsableCores() { return 1; }

// One thread: nothing to place.
ThreadPlaces::ThreadPlaces() = default;
void ThreadPlaces::Place(std::thread&, int) const {}
void ThreadPlaces::Settle() const {}
int ThreadPlaces::Processor(int) const { return -1; }
int ThreadPlaces::Here() const { return -1; }
void ThreadPlaces::MoveTo(int) const {}

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() = default;
NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() = default;

// No other thread can change the word: a sleep is a short pause before the caller looks again.
void WaitWord::Sleep(std::uint32_t, Clock::duration at_most) {
  std::this_thread::sleep_for(std::min<Clock::duration>(at_most, std::chrono::microseconds(50)));
}

void WaitWord::Wake() {}

}  // namespace torvek::platform
