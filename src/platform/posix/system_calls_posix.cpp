// The system's own calls in POSIX.1-2008 alone (system_calls.hpp), for the POSIX build.
#include "platform/posix/system_calls.hpp"

#if defined(TORVEK_POSIX_ONLY)

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace torvek::platform::sys {

int OpenPipe(int ends[2], bool nonblocking) {
  if (::pipe(ends) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    const bool ok = ::fcntl(ends[i], F_SETFD, FD_CLOEXEC) == 0 &&
                    (!nonblocking || ::fcntl(ends[i], F_SETFL, ::fcntl(ends[i], F_GETFL) | O_NONBLOCK) == 0);
    if (!ok) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = error;
      return -1;
    }
  }
  return 0;
}

unsigned ClosedStandardDescriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd < 3; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) closed |= 1u << fd;
  return closed;
}

bool CanLookAtPipes() { return false; }

ssize_t CopyPipeBytes(int, int, std::size_t, bool) {
  errno = ENOSYS;
  return -1;
}

ssize_t PeekSocket(int fd, void* buffer, std::size_t count, bool wait) {
  if (!wait) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  return ::recv(fd, buffer, count, MSG_PEEK);
}

int UsableProcessors() { return static_cast<int>(std::thread::hardware_concurrency()); }

int ProcessorSet(void*, std::size_t, int&) { return 0; }
int ProcessorAfter(const void*, std::size_t, int, int) { return -1; }
void KeepThreadOn(pthread_t, int) {}
void LetThreadRunOn(const void*, std::size_t) {}
int CurrentProcessor() { return -1; }

namespace {

// The sleepers of the wait words, by the word's address: a word shares its condition variable
// with the others of its slot, whose wake-ups it then also sees (a sleep may end early; the wait
// word looks again). Sleeper and waker take the slot's mutex, and the waker only after it has
// changed the word: a sleeper that found the word unchanged under the mutex is asleep before the
// waker can notify, so no wake-up is lost.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable woken;
};
constexpr std::size_t kSlots = 64;  // a power of two; a run has a few words per worker
Sleepers g_sleepers[kSlots];

Sleepers& SlotOf(const std::atomic<std::uint32_t>& word) {
  const auto address = reinterpret_cast<std::uintptr_t>(&word);
  return g_sleepers[(address / alignof(std::atomic<std::uint32_t>)) % kSlots];
}

}  // namespace

void SleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds at_most) {
  Sleepers& slot = SlotOf(word);
  std::unique_lock<std::mutex> lock(slot.mutex);
  if (word.load(std::memory_order_seq_cst) != seen) return;
  slot.woken.wait_for(lock, at_most);
}

void WakeWord(std::atomic<std::uint32_t>& word) {
  Sleepers& slot = SlotOf(word);
  { std::lock_guard<std::mutex> lock(slot.mutex); }
  slot.woken.notify_all();
}

namespace {

#if defined(SIGPOLL)
constexpr int kPosixSystemEndingSignals[] = {SIGPOLL};
std::span<const int> kSystemEnding(kPosixSystemEndingSignals);
#else
std::span<const int> kSystemEnding;
#endif

}  // namespace

std::span<const int> SystemEndingSignals() { return kSystemEnding; }

bool SentByProcess(const siginfo_t* info) {
  if (info == nullptr) return true;
  const int code = info->si_code;
  if (code == SI_USER || code == SI_QUEUE) return true;
    // raise() sends to one thread, under a code of its own where the system has one.
#if defined(SI_TKILL)
  if (code == SI_TKILL) return true;
#endif
#if defined(SI_LWP)
  if (code == SI_LWP) return true;
#endif
  return false;
}

bool SentByAnotherProcess(const siginfo_t* info) {
  return info != nullptr && SentByProcess(info) && info->si_pid != ::getpid();
}

bool MadeByTerminal(const siginfo_t* info) {
  if (info == nullptr || SentByProcess(info)) return false;
  const int code = info->si_code;
  return code != SI_TIMER && code != SI_ASYNCIO && code != SI_MESGQ;
}

bool ProcessIdsOf(pid_t pid, ProcessIds& ids) {
  ids.parent = -1;  // POSIX cannot tell another process's parent
  ids.group = ::getpgid(pid);
  ids.session = ::getsid(pid);
  return ids.group >= 0 && ids.session >= 0;
}

}  // namespace torvek::platform::sys

#endif  // TORVEK_POSIX_ONLY
