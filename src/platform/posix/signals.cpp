#include "platform/posix/signals.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>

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
// would write all of it, pages that a small run never needs. For the same reason an entry is
// small: the action a signal had before the run is, in a fresh process, its default or ignored
// with no flags (a program starts with every other action reset), and the entry says which;
// only an action of another kind (a handler the process itself had installed: a sanitizer's, a
// test's) is kept whole, in `g_stored`, whose pages a run then touches.
enum class Previous : std::uint8_t { Default, Ignored, Stored };
struct Installed {
  int sig = 0;
  bool installed = false;  // false: left alone (ignored when the run started)
  Previous previous = Previous::Default;
};
constinit struct sigaction g_stored[kMaxSignals] = {};  // by the index of the entry

// The key signals held since the start (step 1 of OnEndingSignal, before anyone owns the keys):
// the signal and what the system said of it, in the order they came. Written by the ending
// handlers, which hold each other back; read with them blocked.
constexpr int kMaxHeldKeys = 16;
struct HeldKey {
  int sig;
  siginfo_t info;
};
HeldKey g_held_keys[kMaxHeldKeys];
bool HoldTypedKey(int sig, const siginfo_t* info);

// The rest of the state the handlers share, together: a small run touches the few hundred bytes
// of it on one page. The key step is HoldTypedKey from the start of the process.
struct SharedState {
  EndingSteps steps{HoldTypedKey, nullptr};
  volatile std::sig_atomic_t held_key_count = 0;  // of g_held_keys
  bool ending_started = false;
  int installed_count = 0;
  Installed installed[kMaxSignals];
};
constinit SharedState g_state;

// The key step from the start of the process until SetEndingSteps: a SIGINT or SIGQUIT a
// terminal made of a typed key is kept for whoever turns out to own the keys.
bool HoldTypedKey(int sig, const siginfo_t* info) {
  if ((sig != SIGINT && sig != SIGQUIT) || !sys::MadeByTerminal(info)) return false;
  const int count = g_state.held_key_count;
  if (count < kMaxHeldKeys) {
    g_held_keys[count].sig = sig;
    g_held_keys[count].info = *info;
    g_state.held_key_count = count + 1;
  }
  return true;
}

// The plain action of `kind` (Default or Ignored), as the system gives it to a fresh process.
struct sigaction PlainAction(Previous kind) {
  struct sigaction sa {};
  sa.sa_handler = kind == Previous::Ignored ? SIG_IGN : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  return sa;
}

// Which kind of action `sa` is: a plain one (PlainAction), or one to be kept whole. An action
// that runs no handler uses neither its mask (what is held back while a handler runs) nor its
// flags but SA_NOCLDSTOP and SA_NOCLDWAIT (SIGCHLD's), so without those it is put back plain:
// the flags read back carry more (Linux's C library adds SA_RESTORER to every action it set).
Previous KindOf(const struct sigaction& sa) {
  const bool runs_handler = sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
  if (runs_handler || (sa.sa_flags & (SA_NOCLDSTOP | SA_NOCLDWAIT)) != 0) return Previous::Stored;
  return sa.sa_handler == SIG_IGN ? Previous::Ignored : Previous::Default;
}

// The action entry `i` had before the run.
struct sigaction PreviousOf(int i) {
  return g_state.installed[i].previous == Previous::Stored ? g_stored[i] : PlainAction(g_state.installed[i].previous);
}

// Every ending signal and those of job control: what an ending handler holds back while it runs.
sigset_t EndingHeldSet(const int* signals, int count) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < count; ++i) sigaddset(&set, signals[i]);
  for (const int sig : kJobSignals) sigaddset(&set, sig);
  return set;
}

struct sigaction ActionOf(const SignalHandler& h) {
  struct sigaction sa {};
  sa.sa_sigaction = h.run;
  if (h.held != nullptr) sa.sa_mask = *h.held;
  else sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;  // and no SA_RESTART: a key wait interrupted by a signal returns
  return sa;
}

}  // namespace

void BlockHandledSignals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < g_state.installed_count; ++i) sigaddset(&set, g_state.installed[i].sig);
  (void)::sigprocmask(SIG_BLOCK, &set, old);
}

int InstallHandlers(const SignalHandler* handlers, int count) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < count; ++i) sigaddset(&set, handlers[i].sig);
  sigset_t old;
  (void)::sigprocmask(SIG_BLOCK, &set, &old);
  const int mark = g_state.installed_count;
  // The action is built once for each run of handlers that share it (the ending signals' all do:
  // some fifty of them, installed as the process starts).
  struct sigaction sa {};
  for (int i = 0; i < count && g_state.installed_count < kMaxSignals; ++i) {
    const int index = g_state.installed_count++;
    Installed& entry = g_state.installed[index];
    entry.sig = handlers[i].sig;
    // Installed and the previous action read in one call (a call each is most of the start of a
    // small run: there are some fifty signals); one ignored that stays so is given back its
    // action, which also drops it if it came meanwhile (held back until then).
    if (i == 0 || handlers[i].run != handlers[i - 1].run || handlers[i].held != handlers[i - 1].held)
      sa = ActionOf(handlers[i]);
    struct sigaction previous {};
    (void)::sigaction(entry.sig, &sa, &previous);
    entry.previous = KindOf(previous);
    if (entry.previous == Previous::Stored) g_stored[index] = previous;
    entry.installed = !(handlers[i].keep_ignored && previous.sa_handler == SIG_IGN);
    if (!entry.installed) (void)::sigaction(entry.sig, &previous, nullptr);
  }
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  return mark;
}

void RestoreHandlers(int mark) {
  sigset_t old;
  BlockHandledSignals(&old);
  for (int i = mark; i < g_state.installed_count; ++i) {
    if (!g_state.installed[i].installed) continue;
    const struct sigaction previous = PreviousOf(i);
    (void)::sigaction(g_state.installed[i].sig, &previous, nullptr);
  }
  if (mark < g_state.installed_count) g_state.installed_count = mark < 0 ? 0 : mark;
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestorePreviousAction(int sig) {
  for (int i = 0; i < g_state.installed_count; ++i) {
    if (g_state.installed[i].sig != sig) continue;
    const struct sigaction previous = PreviousOf(i);
    (void)::sigaction(sig, &previous, nullptr);
  }
}

void SetDefaultAction(int sig, struct sigaction* was) {
  const struct sigaction dfl = PlainAction(Previous::Default);
  (void)::sigaction(sig, &dfl, was);
}

void StartEndingSignals() {
  if (g_state.ending_started) return;
  int signals[kMaxSignals];
  const int count = EndingSignals(signals, kMaxSignals);
  const sigset_t held = EndingHeldSet(signals, count);
  SignalHandler handlers[kMaxSignals];
  for (int i = 0; i < count; ++i) handlers[i] = SignalHandler{signals[i], OnEndingSignal, &held, /*keep_ignored=*/true};
  g_state.steps = EndingSteps{HoldTypedKey, nullptr};
  g_state.held_key_count = 0;
  (void)InstallHandlers(handlers, count);
  g_state.ending_started = true;
}

bool EndingSignalsStarted() { return g_state.ending_started; }

void SetEndingSteps(EndingSteps steps) {
  sigset_t old;
  BlockHandledSignals(&old);
  g_state.steps = steps;
  HeldKey held[kMaxHeldKeys];
  const int count = g_state.held_key_count;
  for (int i = 0; i < count; ++i) held[i] = g_held_keys[i];
  g_state.held_key_count = 0;
  int ending = 0;  // the first held key signal the new steps do not take: it ends the run
  for (int i = 0; i < count && ending == 0; ++i)
    if (steps.take_as_key == nullptr || !steps.take_as_key(held[i].sig, &held[i].info)) ending = held[i].sig;
  (void)::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (ending != 0) (void)::raise(ending);
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (sig == SIGPIPE && !sys::SentByAnotherProcess(info)) {
    errno = saved_errno;  // a write's own: it fails with EPIPE, which the streams keep
    return;
  }
  if (g_state.steps.take_as_key != nullptr && g_state.steps.take_as_key(sig, info)) {
    errno = saved_errno;
    return;
  }
  if (FdStreams::DeferEnd(sig)) {
    errno = saved_errno;
    return;
  }
  if (g_state.steps.give_back != nullptr) g_state.steps.give_back();
  FdStreams::SettleFromSignal();  // what the run wrote is sent, its unused input given back
  RestorePreviousAction(sig);
  (void)::raise(sig);  // blocked while this handler runs: taken, by the previous action, when it returns
  errno = saved_errno;
}

void OnFaultSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_state.steps.give_back != nullptr) g_state.steps.give_back();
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

}  // namespace torvek::platform
