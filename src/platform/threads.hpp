// What the process may use of the machine for worker threads, starting them so that no signal
// reaches them and each where it runs at once, and the word threads wait on for each other: a
// short spin, then a sleep.
//
// The interface is portable; each system's room gives the implementation (posix/threads.cpp,
// windows/threads.cpp, web/threads.cpp), which the composition root links.
//
// UsableCores: the processors this process may run on, at least 1 (on Linux its CPU affinity;
// in the POSIX build the processors the C++ library counts; on Windows the process affinity mask;
// in the page the threads the page gave the program, 1 in its build without threads).
// NewThreadsIgnoreSignals: while an object lives, threads started by this thread block every
// signal (they inherit the mask), so the process's signals go to the threads that handle them:
// the terminal's handlers and the line editor's waits keep working while workers compute.
// On Windows and in the page there is nothing to block: no signal reaches a thread there (console
// events run on a thread of their own), so the object does nothing.
// ThreadPlaces: where new threads first run. A system may queue a new thread on its starter's
// processor, behind the starter, until the starter's time slice ends (milliseconds, longer than
// a run of middling length) while other processors of the process stand idle; Linux does so on
// virtual machines that pack work onto few processors. Place(thread, k), called by the starter
// right after starting thread k (1, 2, ...), moves it before it runs onto the k-th processor of
// the process after the starter's own, round their list; the thread calls Settle first thing, and
// may then run on any of them again, so that the system can move it away from other work later.
// Processor(k) is the processor Place gives thread k (-1: none); Here the processor the calling
// thread runs on now (-1: unknown); MoveTo(processor) moves the calling thread there at once and
// then lets it run on any of them again, as Settle does: a new thread that runs before its
// starter could place it (the starter lost its processor to other work) places itself, and a
// thread that finds its processor taken by other work moves to one it knows free. Linux alone
// (the CPU affinity); elsewhere they do nothing (Processor and Here: -1).
// WaitWord: a 32-bit atomic word. WaitUntil returns its first value that `ready` accepts, or
// nothing once the deadline has passed: it looks at the word for a few microseconds first (`spin`:
// a hand-off between running threads then costs no system call and no switch; none for a wait
// that is no hurry, which then costs no processor time), then sleeps until
// the word's writer wakes it (on Linux the kernel's futex; in the POSIX build a condition
// variable; on Windows WaitOnAddress and WakeByAddressAll, where the C++ library's own wait,
// GCC 12's, can miss a wake-up; in the page Atomics.wait on the shared memory, or short sleeps
// in the build without threads). Every store and exchange wakes the sleepers, and costs no
// system call while there are none. A sleep lasts at most kLongestSleep (a wait with no spin:
// kLongestCalmSleep) before `ready` is asked again, so a condition outside the word (a stop) is
// seen within that time even with no wake.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace torvek::platform {

int UsableCores();

class NewThreadsIgnoreSignals {
 public:
  NewThreadsIgnoreSignals();
  ~NewThreadsIgnoreSignals();
  NewThreadsIgnoreSignals(const NewThreadsIgnoreSignals&) = delete;
  NewThreadsIgnoreSignals& operator=(const NewThreadsIgnoreSignals&) = delete;

  // Room for the signal mask the thread had, in the system's own type (a POSIX sigset_t: 128
  // bytes with glibc, fewer elsewhere; the implementation asserts that it fits).
  struct alignas(8) SavedMask {
    unsigned char bytes[128];
  };

 private:
  [[maybe_unused]] SavedMask saved_;  // unused where no signal reaches a thread
};

class ThreadPlaces {
 public:
  ThreadPlaces();  // the process's processors, and the calling thread's own
  void Place(std::thread& thread, int k) const;
  void Settle() const;
  int Processor(int k) const;
  int Here() const;
  void MoveTo(int processor) const;

  // Room for the processors, in the system's own type (a cpu_set_t: 128 bytes with glibc).
  struct alignas(8) Processors {
    unsigned char bytes[128];
  };

 private:
  [[maybe_unused]] Processors processors_{};
  [[maybe_unused]] int count_ = 0;  // processors in the set; 0: no placing
  [[maybe_unused]] int own_ = -1;   // the starter's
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

// How long a sleep lasts at most before the wait looks again: a condition outside the word (a
// stop) is seen within that time even with no wake; a wait with no spin, which no one is in a
// hurry for, looks less often (each look costs a wake-up).
inline constexpr std::chrono::milliseconds kLongestSleep{1}, kLongestCalmSleep{100};

// How long a wait spins before it sleeps: about what a sleep and a wake-up cost, so that a wait
// shorter than that costs no more than it would asleep, and a longer one at most twice that.
inline constexpr std::chrono::microseconds kSpinBeforeSleep{20};

class WaitWord {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WaitWord(std::uint32_t value = 0) : value_(value) {}
  WaitWord(const WaitWord&) = delete;
  WaitWord& operator=(const WaitWord&) = delete;

  std::uint32_t Load(std::memory_order order = std::memory_order_acquire) const { return value_.load(order); }
  void Store(std::uint32_t value) {
    value_.store(value, std::memory_order_seq_cst);
    WakeSleepers();
  }
  bool CompareExchange(std::uint32_t& expected, std::uint32_t desired) {
    if (!value_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst)) return false;
    WakeSleepers();
    return true;
  }
  // Wakes whoever sleeps on the word, changed or not (for a condition outside it).
  void WakeSleepers() {
    if (sleepers_.load(std::memory_order_seq_cst) != 0) Wake();
  }

  template <typename Ready>
  std::optional<std::uint32_t> WaitUntil(Ready ready, Clock::time_point deadline = Clock::time_point::max(),
                                         Clock::duration spin = kSpinBeforeSleep) {
    std::uint32_t seen = Load();
    if (ready(seen)) return seen;
    const auto spin_until = std::min(deadline, Clock::now() + spin);
    for (int round = 1; spin > Clock::duration::zero(); ++round) {
      CpuRelax();
      seen = Load();
      if (ready(seen)) return seen;
      if (round % 64 == 0 && Clock::now() >= spin_until) break;
    }
    for (;;) {
      // Counted as a sleeper before the last look, so that a store after that look wakes it.
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      seen = value_.load(std::memory_order_seq_cst);
      const bool done = ready(seen);
      const auto now = Clock::now();
      if (!done && now < deadline)
        Sleep(seen, std::min<Clock::duration>(deadline - now,
                                              spin > Clock::duration::zero() ? kLongestSleep : kLongestCalmSleep));
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
      if (done) return seen;
      seen = Load();
      if (ready(seen)) return seen;
      if (Clock::now() >= deadline) return std::nullopt;
    }
  }

 private:
  void Sleep(std::uint32_t seen, Clock::duration at_most);  // until woken, the word changed, or at_most
  void Wake();

  std::atomic<std::uint32_t> value_;
  std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace torvek::platform
