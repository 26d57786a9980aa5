// UsableCores, ThreadPlaces, the wait word's sleep and wake, and NewThreadsIgnoreSignals on a
// POSIX system: the processors and the wait word through system_calls.hpp (Linux: the affinity
// and the futex), the signal mask by pthread_sigmask.
#include "platform/threads.hpp"

#include <pthread.h>
#include <signal.h>

#include "platform/posix/system_calls.hpp"

namespace torvek::platform {

int UsableCores() {
  const int count = sys::UsableProcessors();
  return count > 0 ? count : 1;
}

// The mask this thread had is kept in the object's own storage.
static_assert(sizeof(sigset_t) <= sizeof(NewThreadsIgnoreSignals::SavedMask) &&
              alignof(sigset_t) <= alignof(NewThreadsIgnoreSignals::SavedMask));

NewThreadsIgnoreSignals::NewThreadsIgnoreSignals() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(&saved_));
}

NewThreadsIgnoreSignals::~NewThreadsIgnoreSignals() {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(&saved_), nullptr);
}

ThreadPlaces::ThreadPlaces() { count_ = sys::ProcessorSet(processors_.bytes, sizeof processors_.bytes, own_); }

int ThreadPlaces::Processor(int k) const {
  return count_ >= 2 ? sys::ProcessorAfter(processors_.bytes, sizeof processors_.bytes, own_, k) : -1;
}

void ThreadPlaces::Place(std::thread& thread, int k) const {
  const int processor = Processor(k);
  if (processor >= 0) sys::KeepThreadOn(thread.native_handle(), processor);
}

void ThreadPlaces::Settle() const {
  if (count_ >= 2) sys::LetThreadRunOn(processors_.bytes, sizeof processors_.bytes);
}

int ThreadPlaces::Here() const { return count_ >= 2 ? sys::CurrentProcessor() : -1; }

void ThreadPlaces::MoveTo(int processor) const {
  if (count_ < 2) return;
  if (processor >= 0) sys::KeepThreadOn(::pthread_self(), processor);  // moves it now
  sys::LetThreadRunOn(processors_.bytes, sizeof processors_.bytes);
}

void WaitWord::Sleep(std::uint32_t seen, Clock::duration at_most) {
  sys::SleepOnWord(value_, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(at_most));
}

void WaitWord::Wake() { sys::WakeWord(value_); }

}  // namespace torvek::platform
