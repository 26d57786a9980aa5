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
// The handlers (InstallHandlers .. RestoreHandlers): one set at a time, a terminal session's or
//   the streams' own (StreamEndingSignals). Installing keeps each signal's action from before,
//   which a handler puts back (RestorePreviousAction) so that the process ends by the signal as
//   it would have without the run; restoring puts every one back. A signal ignored when the run
//   started (nohup, or SIGPIPE, which the streams ignore themselves) stays ignored where its
//   handler asks for that (the ending signals do).
// What an ending signal does (OnEndingSignal), in this order:
//   1. a terminal session's first step (EndingSteps::take_as_key): a SIGINT or SIGQUIT that the
//      keys' terminal made of a key typed before raw mode is that key, handed to the keyboard,
//      and the run goes on;
//   2. its second step (EndingSteps::give_back): the terminal given back;
//   3. the standard streams settled (FdStreams::SettleFromSignal): what the run wrote is sent,
//      its unused input given back;
//   4. the action the signal had before the run: the process ends by the signal.
// What a fault does (OnFaultSignal): step 2, then the action from before, under which a real
//   fault happens again (returning runs the faulting instruction again); a fault signal sent by
//   a process is raised again.
// SettlingSignalsBlocked: every signal but the faults held back, for a step that moves bytes and
//   then records that it did, so that step 3 never sends a byte twice nor takes one twice.
// Everything a handler calls here is async-signal-safe.
#pragma once

#include <signal.h>

namespace torvek::platform {

inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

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
  sigset_t held{};            // held back while it runs, besides `sig` itself
  bool keep_ignored = false;  // a signal ignored when the run started is left alone
};

// Installs the handlers (at most kMaxSignals), each signal's action from before kept; a wait
// they interrupt returns (no SA_RESTART). None may be installed already.
void InstallHandlers(const SignalHandler* handlers, int count);
// Puts back the action every installed signal had before; nothing is installed afterwards.
void RestoreHandlers();
// Holds back every installed signal; sigprocmask(SIG_SETMASK, old, nullptr) lets them in again.
void BlockHandledSignals(sigset_t* old);
// From a handler: the action `sig` had before the run (the default, as a rule).
void RestorePreviousAction(int sig);
// From a handler: `sig`'s default action, and the run's handler again.
void SetDefaultAction(int sig);
void ReinstallHandler(int sig);

// A terminal session's part in what an ending signal and a fault do (steps 1 and 2 above).
struct EndingSteps {
  bool (*take_as_key)(int sig, const siginfo_t* info) = nullptr;  // true: the signal was a key
  void (*give_back)() = nullptr;
};
// Set before the handlers are installed; EndingSteps{} once they are restored.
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

// The handlers of a run that has no terminal session: every ending signal settles the standard
// streams and ends the process by the signal (steps 3 and 4), one at a time. Installed for the
// life of the object.
class StreamEndingSignals {
 public:
  StreamEndingSignals();
  ~StreamEndingSignals();
  StreamEndingSignals(const StreamEndingSignals&) = delete;
  StreamEndingSignals& operator=(const StreamEndingSignals&) = delete;
};

}  // namespace torvek::platform
