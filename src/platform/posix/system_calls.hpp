// The few calls whose Linux form and POSIX form differ, in one place.
//
// The default build on Linux takes Linux's own calls (system_calls_linux.cpp: poll on any kind of
// descriptor, tee, pipe2, the futex through syscall, the CPU affinity, /proc, SI_KERNEL, Linux's
// own ending signals). The
// POSIX build (the build option TORVEK_POSIX_ONLY, on for every system but Linux) takes the
// forms of POSIX.1-2008 alone (system_calls_posix.cpp), the way to the BSDs and macOS. Nothing
// else in the program calls the system other than through POSIX, termios and terminfo. Each
// function says what its POSIX form gives up.
//
// None keeps state of its own but the POSIX wait word's table of condition variables.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvek::platform::sys {

// A pipe whose two ends are closed on exec, and non-blocking when asked: 0, or -1 with errno.
// (Linux: pipe2, atomically; POSIX: pipe, then fcntl on each end. The program starts no other
// program, so nothing can inherit an end in between.)
int OpenPipe(int ends[2], bool nonblocking);

// Which of the standard descriptors 0, 1 and 2 are closed: bit `fd` set for each. (Linux: one
// poll(2), which marks a descriptor that is not open POLLNVAL; POSIX: fcntl(F_GETFD) on each, as
// the poll of some systems takes no devices, macOS's among them.)
unsigned ClosedStandardDescriptors();

// Whether a pipe's waiting bytes can be looked at without being taken. Linux: tee(2) copies them
// into another pipe. POSIX has no such call: there a pipe is read a byte at a time, so that a
// later reader of the same pipe still finds every byte the run did not use.
bool CanLookAtPipes();
// Copies up to `count` of the bytes waiting in pipe `from` into pipe `to` and takes none of them
// from `from`; when none are there, waits for some if `wait`, else fails with EAGAIN. The count
// copied, 0 at the end of the input, or -1 with errno (ENOSYS where pipes cannot be looked at).
ssize_t CopyPipeBytes(int from, int to, std::size_t count, bool wait);
// recv(2) with MSG_PEEK: up to `count` waiting bytes of stream socket `fd` into `buffer`, taken
// from it later by a read. When none are there, waits if `wait`, else fails with EAGAIN. (Linux:
// MSG_DONTWAIT; POSIX: a poll(2) with no wait first, so a second reader taking the bytes between
// the two calls makes it wait.)
ssize_t PeekSocket(int fd, void* buffer, std::size_t count, bool wait);

// How many processors this process may run on, 0 when the system does not say. (Linux: its CPU
// affinity, so a run started under taskset uses only those; POSIX: the processors the C++
// library counts, whatever the affinity.)
int UsableProcessors();
// The processors this process may run on, into `set` (a cpu_set_t's bytes, `size` of them), and
// the one the calling thread runs on now (`current`): their count, 0 where the system does not say
// or has no way to place a thread (POSIX).
int ProcessorSet(void* set, std::size_t size, int& current);
// The `k`-th processor of `set` after processor `after`, round the set (k >= 1); -1 if none.
int ProcessorAfter(const void* set, std::size_t size, int after, int k);
// Thread `thread` may run on processor `processor` alone from now (Linux: its affinity); the
// calling thread on those of `set` (as ProcessorSet gave them). POSIX: nothing.
void KeepThreadOn(pthread_t thread, int processor);
void LetThreadRunOn(const void* set, std::size_t size);
// The processor the calling thread runs on now; -1 where the system does not say (POSIX).
int CurrentProcessor();
// The sleep of the wait word: returns once woken (WakeWord), once `word` no longer holds `seen`,
// or after `at_most`, whichever comes first; may also return early for no reason. (Linux: the
// futex; POSIX: a condition variable of a small table, chosen by the word's address.)
void SleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds at_most);
// Wakes every thread in SleepOnWord on `word`.
void WakeWord(std::atomic<std::uint32_t>& word);

// The signals whose default action ends the process beyond those POSIX names for every system,
// in the order the handlers are installed. (Linux: SIGIO, SIGPWR, SIGSTKFLT; POSIX: SIGPOLL where
// the system defines it. A BSD's SIGIO, whose default there is to be ignored, is none of them.)
std::span<const int> SystemEndingSignals();
// Whether the signal `info` describes was sent by a process (kill, sigqueue, raise), not made by
// the system (a fault, a terminal's key). Async-signal-safe. (Linux: a code of 0 or below;
// POSIX: SI_USER or SI_QUEUE, and the code of a signal sent to one thread where there is one.)
bool SentByProcess(const siginfo_t* info);
// Whether the signal `info` describes was sent by another process (kill, sigqueue, tgkill from
// outside), not made by the system for this process nor sent by the process itself.
// Async-signal-safe. POSIX gives a signal sent by kill() the code SI_USER and one sent by
// sigqueue() SI_QUEUE, each with the sender's process id; a signal the system makes has another
// code, except on Linux, which marks the SIGPIPE of a write into a pipe or socket without a
// reader as SI_USER from the writing process itself. So: one of the senders' codes, and another
// process's id, in both forms.
bool SentByAnotherProcess(const siginfo_t* info);
// Whether a SIGINT or SIGQUIT `info` describes was made by a terminal of a typed key (its Ctrl+C,
// Ctrl+\). Async-signal-safe. (Linux: SI_KERNEL; POSIX: a code that none of POSIX's senders has.)
bool MadeByTerminal(const siginfo_t* info);

// The parent, process group and session of process `pid`. False when they cannot be read.
// `parent` is -1 where the system cannot tell another process's parent (POSIX has no call for
// it; Linux reads /proc/PID/stat). Only system calls, no allocation: a signal handler uses it.
struct ProcessIds {
  pid_t parent = -1;
  pid_t group = -1;
  pid_t session = -1;
};
bool ProcessIdsOf(pid_t pid, ProcessIds& ids);

}  // namespace torvek::platform::sys
