// The system's own calls on Linux (system_calls.hpp), for the default build.
#include "platform/posix/system_calls.hpp"

#if !defined(TORVEK_POSIX_ONLY)

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace torvek::platform::sys {

int OpenPipe(int ends[2], bool nonblocking) { return ::pipe2(ends, O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0)); }

unsigned ClosedStandardDescriptors() {
  // No events are asked for, because poll reports POLLNVAL whether requested or not; the zero
  // timeout keeps the call from waiting.
  pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int ready = 0;
  while ((ready = ::poll(fds, 3, 0)) < 0 && errno == EINTR) {
  }
  unsigned closed = 0;
  for (int fd = 0; fd < 3; ++fd) {
    // If poll itself failed, revents says nothing, so each descriptor is asked through fcntl
    // instead.
    const bool is_closed = ready < 0 ? ::fcntl(fd, F_GETFD) == -1 && errno == EBADF : (fds[fd].revents & POLLNVAL) != 0;
    if (is_closed) closed |= 1u << fd;
  }
  return closed;
}

bool CanLookAtPipes() { return true; }

ssize_t CopyPipeBytes(int from, int to, std::size_t count, bool wait) {
  return ::tee(from, to, count, wait ? 0 : SPLICE_F_NONBLOCK);
}

ssize_t PeekSocket(int fd, void* buffer, std::size_t count, bool wait) {
  return ::recv(fd, buffer, count, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT));
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

int ProcessorSet(void* set, std::size_t size, int& current) {
  auto* cpus = static_cast<cpu_set_t*>(set);
  if (size < sizeof(cpu_set_t) || ::sched_getaffinity(0, sizeof(cpu_set_t), cpus) != 0) return 0;
  current = ::sched_getcpu();
  // ProcessorAfter steps on from `current`, so a thread found outside the set just read gives 0,
  // as if the system had not said.
  return current >= 0 && CPU_ISSET(current, cpus) ? CPU_COUNT(cpus) : 0;
}

int ProcessorAfter(const void* set, std::size_t, int after, int k) {
  const auto* cpus = static_cast<const cpu_set_t*>(set);
  const int count = CPU_COUNT(cpus);
  if (count == 0) return -1;
  // Whole rounds of the set lead back to the start, so only the remainder counts. With processors
  // {0, 2, 5}, after = 2 and k = 4, k becomes 1 and the walk passes 3 and 4 to return 5.
  k %= count;
  if (k == 0) return CPU_ISSET(after, cpus) ? after : -1;
  // The walk wraps at CPU_SETSIZE and visits each possible number once, `after` itself last.
  for (int step = 1; step <= CPU_SETSIZE; ++step) {
    const int cpu = (after + step) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, cpus) && --k <= 0) return cpu;
  }
  return -1;
}

void KeepThreadOn(pthread_t thread, int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  ::pthread_setaffinity_np(thread, sizeof one, &one);
}

void LetThreadRunOn(const void* set, std::size_t) {
  ::sched_setaffinity(0, sizeof(cpu_set_t), static_cast<const cpu_set_t*>(set));
}

int CurrentProcessor() { return ::sched_getcpu(); }

// The futex waits on the word's own 32 bits: an atomic of 32 bits is those bits, lock-free.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void SleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds at_most) {
  const auto ns = at_most.count();
  // The futex takes a relative time whose nanoseconds must stay below one second: 1500000000 ns
  // becomes 1 s and 500000000 ns.
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Returns at once when the word is no longer `seen`; a wake, a signal or the timeout end it.
  // A 32-bit target built with a 64-bit time_t passes its timespec to the futex of 64-bit times.
#if defined(SYS_futex_time64)
  const long futex = sizeof(timeout.tv_sec) > sizeof(long) ? SYS_futex_time64 : SYS_futex;
#else
  const long futex = SYS_futex;
#endif
  ::syscall(futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

void WakeWord(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

namespace {

constexpr int kLinuxEndingSignals[] = {
    SIGIO,
    SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace

std::span<const int> SystemEndingSignals() { return kLinuxEndingSignals; }

// A null `info` counts as sent by a process here, while the two functions below answer false for
// it.
bool SentByProcess(const siginfo_t* info) { return info == nullptr || info->si_code <= 0; }

bool SentByAnotherProcess(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

bool MadeByTerminal(const siginfo_t* info) { return info != nullptr && info->si_code == SI_KERNEL; }

// "pid (comm) state ppid pgrp session ..." from /proc/PID/stat, with async-signal-safe calls only.
bool ProcessIdsOf(pid_t pid, ProcessIds& ids) {
  char path[32] = "/proc/";
  char digits[16];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse: 123 is stored as "321", then
  // appended as "123". The path is built by hand because snprintf is not on the list of
  // async-signal-safe functions.
  for (long v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  // Six bytes take in the terminating null; with at most 15 digits the path needs 27 of its 32
  // bytes.
  std::memcpy(path + at, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return false;
  buf[got] = '\0';
  const char* p = nullptr;
  // The command name may itself hold spaces and parentheses, so the search runs from the end: in
  // "7 (a) b) S 1 7 7" the last ")" closes the name, and only the state and numbers follow.
  for (ssize_t i = got - 1; i >= 0; --i)
    if (buf[i] == ')') {
      p = buf + i + 1;
      break;
    }
  if (p == nullptr) return false;
  long fields[3] = {0, 0, 0};
  while (*p == ' ') ++p;
  while (*p != ' ' && *p != '\0') ++p;  // the state
  // From " S 1 50 50" this reads parent 1, group 50 and session 50. A field that does not start
  // with a digit fails the call, and `ids` is written only after all three are read, so a failure
  // leaves it unchanged.
  for (long& f : fields) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') f = f * 10 + (*p++ - '0');
  }
  ids.parent = static_cast<pid_t>(fields[0]);
  ids.group = static_cast<pid_t>(fields[1]);
  ids.session = static_cast<pid_t>(fields[2]);
  return true;
}

}  // namespace torvek::platform::sys

#endif  // !TORVEK_POSIX_ONLY
