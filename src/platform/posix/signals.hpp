// The signals of a run on a POSIX system: which end it and which are faults, who sent one, what
// an ending signal and a fault do, and the run's handlers, installed and restored in one place.
//
// The lists:
// - The faults (kFaultSignals): a handler never settles the standard streams for one (the run
//   ends where it stands, its memory perhaps broken).
// - The ending signals (EndingSignals()): every signal whose default action ends the process,
//   but the faults. They are how other programs end a run (kill, timeout -s ALRM, a CPU-time or
//   file-size limit, a hangup), and none of them means the process itself is broken: a run ends
//   by one only after it has settled its streams (and given the terminal back).
// - The signals of job control (kJobSignals): a terminal session's own.
// The handlers (InstallHandlers .. RestoreHandlers): the ending signals' are the process's,
//   installed first thing in main (StartEndingSignals) and kept to its end, so that a signal that
//   comes at any moment after that, the first one included, is served; a terminal session adds
//   its own (job control, faults) on top and takes them away again. Installing keeps each
//   signal's action from before, which a handler puts back (RestorePreviousAction) so that the
//   process ends by the signal as it would have without the run. A signal ignored when the run
//   started (nohup, SIGPIPE ignored by the parent) stays ignored where its handler asks for that
//   (the ending signals do).
// What an ending signal does (OnEndingSignal), in this order:
//   0. a SIGPIPE that no other process sent is the system's answer to a write into a pipe or
//      socket whose reader has gone: that write fails with EPIPE, which the streams keep and
//      report (status 1, no message), and the run goes on. One sent by another process (kill
//      -PIPE) is what its default action makes it: the end of the run, as every ending signal.
//      (sys::SentByAnotherProcess: a signal sent by kill() or sigqueue() carries the sender's
//      process id; the system's own SIGPIPE has either another code or, on Linux, this process's
//      own id.)
//   1. the key step (EndingSteps::take_as_key): a SIGINT or SIGQUIT that the keys' terminal made
//      of a key typed before raw mode is that key, and the run goes on. Until a terminal session
//      takes the steps over (or it is known there is none), such a signal is held
//      (HoldTypedKey): the start of the process does not yet know whether its keys come from
//      that terminal. SetEndingSteps hands the held ones to the new steps; one they do not take
//      as a key ends the run then, as it would have at once;
//   2. the streams' step (FdStreams::DeferEnd): a signal that comes while the run is answering
//      the byte it has just taken is put off until that answer is written whole (microseconds:
//      the run never waits while it answers), so the input taken and the output sent always
//      match; the streams raise it again then;
//   3. the session's second step (EndingSteps::give_back): the terminal given back;
//   4. the standard streams settled (FdStreams::SettleFromSignal): what the run wrote is sent,
//      its unused input given back;
//   5. the action the signal had before the run: the process ends by the signal.
//   While it runs, every ending signal and the signals of job control are held back: one handler
//   settles the streams, not two, and a give-back from the background (after a stop) is not
//   stopped by the SIGTTOU its tcsetattr() would raise.
// What a fault does (OnFaultSignal): step 3, then the action from before, under which a real
//   fault happens again (returning runs the faulting instruction again); a fault signal sent by
//   a process is raised again.
// SettlingSignalsBlocked: every signal but the faults held back, for a step that moves bytes and
//   then records that it did, so that step 4 never sends a byte twice nor takes one twice.
// Everything a handler calls here is async-signal-safe.
#pragma once

#include <signal.h>

namespace torvek::platform {

inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};
inline constexpr int kJobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};

// The ending signals POSIX gives every system. EndingSignals() adds the system's own
// (sys::SystemEndingSignals: Linux's SIGIO, SIGPWR, ...), then the real-time signals, whose range
// is known only at run time.
inline constexpr int kPosixEndingSignals[] = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE,
};
// More than Linux has signals of all kinds together.
inline constexpr int kMaxSignals = 96;
// Writes the ending signals into `out`, at most `capacity` of them; returns how many.
int EndingSignals(int* out, int capacity);

// A handler of the run, as the system calls it (SA_SIGINFO).
using SignalFunction = void (*)(int sig, siginfo_t* info, void* context);
struct SignalHandler {
  int sig = 0;
  SignalFunction run = nullptr;
  const sigset_t* held = nullptr;  // held back while it runs, besides `sig` itself (nullptr: none)
  bool keep_ignored = false;       // a signal ignored when the run started is left alone
};

// Installs the handlers (at most kMaxSignals in all), each signal's action from before kept; a
// wait they interrupt returns (no SA_RESTART). None of their signals may have one of the run's
// handlers already. `held` is read only here. Returns the mark RestoreHandlers takes.
int InstallHandlers(const SignalHandler* handlers, int count);
// Puts back the action every signal installed since `mark` had before.
void RestoreHandlers(int mark);
// Holds back every installed signal; sigprocmask(SIG_SETMASK, old, nullptr) lets them in again.
void BlockHandledSignals(sigset_t* old);
// From a handler: the action `sig` had before the run (the default, as a rule).
void RestorePreviousAction(int sig);
// From a handler: `sig`'s default action from now, its action until now into `was` (to be put
// back with sigaction(sig, was, nullptr)).
void SetDefaultAction(int sig, struct sigaction* was);

// A terminal session's part in what an ending signal and a fault do (steps 1 and 3 above).
struct EndingSteps {
  bool (*take_as_key)(int sig, const siginfo_t* info) = nullptr;  // true: the signal was a key
  void (*give_back)() = nullptr;
};
// The ending signals' handlers for the rest of the process, with HoldTypedKey as the key step:
// first thing in main. Idempotent.
void StartEndingSignals();
// Whether the ending signals' handlers are in place (StartEndingSignals was called).
bool EndingSignalsStarted();
// Set by whoever owns the keys' terminal once the run knows whether it has one (a session, or
// the platform with EndingSteps{} when there is none), and EndingSteps{} again when a session
// ends. A key signal held since the start goes to the new steps' take_as_key; one that is not
// taken ends the run there.
void SetEndingSteps(EndingSteps steps);
void OnEndingSignal(int sig, siginfo_t* info, void* context);
void OnFaultSignal(int sig, siginfo_t* info, void* context);

// Every signal but the faults held back for the life of the object.
class SettlingSignalsBlocked {
 public:
  SettlingSignalsBlocked();
  ~SettlingSignalsBlocked();
  SettlingSignalsBlocked(const SettlingSignalsBlocked&) = delete;
  SettlingSignalsBlocked& operator=(const SettlingSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace torvek::platform
