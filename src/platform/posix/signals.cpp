#include "platform/posix/signals.hpp"

#include <cerrno>

#include "platform/posix/fd_streams.hpp"
#include "platform/posix/system_calls.hpp"

namespace torvek::platform {

int EndingSignals(int* out, int capacity) {
  int count = 0;
  for (const int sig : kPosixEndingSignals)
    if (count < capacity) out[count++] = sig;
  for (const int sig : sys::SystemEndingSignals())
    if (count < capacity) out[count++] = sig;
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && count < capacity; ++sig) out[count++] = sig;
#endif
  return count;
}

namespace {

// The installed handlers. Written only with every one of their signals held back (or before
// any is installed); the handlers only read them. Initialized as constants (zeros, in memory
// the program touches only as it installs handlers): a table built when the program starts
// would write all of it, pages that a small run never needs.
struct Installed {
  SignalHandler handler;
  struct sigaction previous {};  // the action before the run
  bool installed = false;        // false: left alone (ignored when the run started)
};
constinit Installed g_installed[kMaxSignals];
constinit int g_installed_count = 0;
constinit EndingSteps g_steps;

struct sigaction ActionOf(const SignalHandler& h) {
  struct sigaction sa {};
  sa.sa_sigaction = h.run;
  sa.sa_mask = h.held;
  sa.sa_flags = SA_SIGINFO;  // and no SA_RESTART: a key wait interrupted by a signal returns
  return sa;
}

}  // namespace

void BlockHandledSignals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < g_installed_count; ++i) sigaddset(&set, g_installed[i].handler.sig);
  (void)::sigprocmask(SIG_BLOCK, &set, old);
}

void InstallHandlers(const SignalHandler* handlers, int count) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < count; ++i) sigaddset(&set, handlers[i].sig);
  sigset_t old;
  (void)::sigprocmask(SIG_BLOCK, &set, &old);
  g_installed_count = 0;
  for (int i = 0; i < count && g_installed_count < kMaxSignals; ++i) {
    Installed& entry = g_installed[g_installed_count++];
    entry.handler = handlers[i];
    // Installed and the previous action read in one call (a call each is most of the start of a
    // small run: there are some seventy signals); one ignored that stays so is given back its
    // action, which also drops it if it came meanwhile (held back until then).
    const struct sigaction sa = ActionOf(entry.handler);
    (void)::sigaction(entry.handler.sig, &sa, &entry.previous);
    entry.installed = !(entry.handler.keep_ignored && entry.previous.sa_handler == SIG_IGN);
    if (!entry.installed) (void)::sigaction(entry.handler.sig, &entry.previous, nullptr);
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestoreHandlers() {
  sigset_t old;
  BlockHandledSignals(&old);
  for (int i = 0; i < g_installed_count; ++i)
    if (g_installed[i].installed) (void)::sigaction(g_installed[i].handler.sig, &g_installed[i].previous, nullptr);
  g_installed_count = 0;
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestorePreviousAction(int sig) {
  for (int i = 0; i < g_installed_count; ++i)
    if (g_installed[i].handler.sig == sig) (void)::sigaction(sig, &g_installed[i].previous, nullptr);
}

void SetDefaultAction(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
}

void ReinstallHandler(int sig) {
  for (int i = 0; i < g_installed_count; ++i) {
    if (g_installed[i].handler.sig != sig || !g_installed[i].installed) continue;
    const struct sigaction sa = ActionOf(g_installed[i].handler);
    (void)::sigaction(sig, &sa, nullptr);
  }
}

void SetEndingSteps(EndingSteps steps) { g_steps = steps; }

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_steps.take_as_key != nullptr && g_steps.take_as_key(sig, info)) {
    errno = saved_errno;
    return;
  }
  if (g_steps.give_back != nullptr) g_steps.give_back();
  FdStreams::SettleFromSignal();  // what the run wrote is sent, its unused input given back
  RestorePreviousAction(sig);
  (void)::raise(sig);  // blocked while this handler runs: taken, by the previous action, when it returns
  errno = saved_errno;
}

void OnFaultSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_steps.give_back != nullptr) g_steps.give_back();
  RestorePreviousAction(sig);
  // A real fault is not raised again: returning runs the faulting instruction again under the
  // previous action, which then sees the real fault.
  if (sys::SentByProcess(info)) (void)::raise(sig);
  errno = saved_errno;
}

SettlingSignalsBlocked::SettlingSignalsBlocked() {
  sigset_t set;
  sigfillset(&set);
  for (const int sig : kFaultSignals) sigdelset(&set, sig);
  (void)::sigprocmask(SIG_BLOCK, &set, &old_);
}

SettlingSignalsBlocked::~SettlingSignalsBlocked() { (void)::sigprocmask(SIG_SETMASK, &old_, nullptr); }

StreamEndingSignals::StreamEndingSignals() {
  int signals[kMaxSignals];
  const int count = EndingSignals(signals, kMaxSignals);
  SignalHandler handlers[kMaxSignals];
  sigset_t ending;  // one handler settles the streams, not two
  sigemptyset(&ending);
  for (int i = 0; i < count; ++i) sigaddset(&ending, signals[i]);
  for (int i = 0; i < count; ++i)
    handlers[i] = SignalHandler{signals[i], OnEndingSignal, ending, /*keep_ignored=*/true};
  SetEndingSteps({});
  InstallHandlers(handlers, count);
}

StreamEndingSignals::~StreamEndingSignals() { RestoreHandlers(); }

}  // namespace torvek::platform
