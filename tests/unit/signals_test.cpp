// The table of the run's signal handlers: what installing sets, and that every signal gets back
// exactly the action it had before (a handler of its own with its flags and mask, ignored, the
// default), while one ignored that is to stay so is never touched.
#include "platform/posix/signals.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace torvek::platform {
namespace {

void TheRunsHandler(int, siginfo_t*, void*) {}
void TheTestsHandler(int, siginfo_t*, void*) {}

struct sigaction ActionNow(int sig) {
  struct sigaction sa {};
  EXPECT_EQ(::sigaction(sig, nullptr, &sa), 0);
  return sa;
}

void Set(int sig, const struct sigaction& sa) { ASSERT_EQ(::sigaction(sig, &sa, nullptr), 0); }

struct sigaction Plain(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  return sa;
}

TEST(SignalHandlers, EachSignalGetsBackExactlyItsActionFromBefore) {
  // SIGUSR1: a handler of the process's own, with flags and a mask of its own.
  struct sigaction own {};
  own.sa_sigaction = TheTestsHandler;
  own.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&own.sa_mask);
  sigaddset(&own.sa_mask, SIGUSR2);
  Set(SIGUSR1, own);
  Set(SIGUSR2, Plain(SIG_IGN));  // ignored, and taken over all the same
  Set(SIGHUP, Plain(SIG_DFL));
  Set(SIGALRM, Plain(SIG_IGN));  // ignored, and to stay so

  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  const SignalHandler handlers[] = {
      {SIGUSR1, TheRunsHandler, &held, false},
      {SIGUSR2, TheRunsHandler, &held, false},
      {SIGHUP, TheRunsHandler, nullptr, false},
      {SIGALRM, TheRunsHandler, &held, /*keep_ignored=*/true},
  };
  const int mark = InstallHandlers(handlers, 4);

  for (const int sig : {SIGUSR1, SIGUSR2, SIGHUP}) {
    const struct sigaction now = ActionNow(sig);
    EXPECT_EQ(now.sa_sigaction, TheRunsHandler) << sig;
    EXPECT_TRUE(now.sa_flags & SA_SIGINFO) << sig;
    EXPECT_FALSE(now.sa_flags & SA_RESTART) << sig << ": a wait the handler interrupts returns";
    EXPECT_EQ(sigismember(&now.sa_mask, SIGTERM), sig == SIGHUP ? 0 : 1) << sig;
  }
  EXPECT_EQ(ActionNow(SIGALRM).sa_handler, SIG_IGN);

  // From a handler, one signal's action from before.
  RestorePreviousAction(SIGUSR1);
  EXPECT_EQ(ActionNow(SIGUSR1).sa_sigaction, TheTestsHandler);

  RestoreHandlers(mark);
  const struct sigaction usr1 = ActionNow(SIGUSR1);
  EXPECT_EQ(usr1.sa_sigaction, TheTestsHandler);
  EXPECT_TRUE(usr1.sa_flags & SA_RESTART);
  EXPECT_TRUE(usr1.sa_flags & SA_SIGINFO);
  EXPECT_EQ(sigismember(&usr1.sa_mask, SIGUSR2), 1);
  EXPECT_EQ(ActionNow(SIGUSR2).sa_handler, SIG_IGN);
  EXPECT_EQ(ActionNow(SIGHUP).sa_handler, SIG_DFL);
  EXPECT_EQ(ActionNow(SIGALRM).sa_handler, SIG_IGN);

  for (const int sig : {SIGUSR1, SIGUSR2, SIGHUP, SIGALRM}) Set(sig, Plain(SIG_DFL));
}

TEST(SignalHandlers, AStopPutsItsOwnHandlerBack) {
  const SignalHandler handler{SIGUSR1, TheRunsHandler, nullptr, false};
  const int mark = InstallHandlers(&handler, 1);
  struct sigaction was {};
  SetDefaultAction(SIGUSR1, &was);
  EXPECT_EQ(ActionNow(SIGUSR1).sa_handler, SIG_DFL);
  ASSERT_EQ(::sigaction(SIGUSR1, &was, nullptr), 0);
  EXPECT_EQ(ActionNow(SIGUSR1).sa_sigaction, TheRunsHandler);
  RestoreHandlers(mark);
  EXPECT_EQ(ActionNow(SIGUSR1).sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace torvek::platform
