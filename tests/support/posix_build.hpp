// What the tests know of the POSIX build (the build option TORVEK_POSIX_ONLY): the program calls
// nothing beyond POSIX.1-2008, termios and terminfo, so what rests on Linux's own calls is not
// there. A test of such a fact skips in that build and says which fact; everything else runs as
// in the default build, on Linux all the same.
#pragma once

#include <csignal>

namespace torvek::testing {

#if defined(TORVEK_POSIX_ONLY) && TORVEK_POSIX_ONLY
inline constexpr bool kPosixOnly = true;
#else
inline constexpr bool kPosixOnly = false;
#endif

// Why the build does not end a run by `sig` the way it ends one by an ending signal, or nullptr
// when it does: SIGPWR ends a process by default on Linux alone, so the POSIX build, which knows
// the ending signals POSIX names (SIGPOLL among them, Linux's SIGIO), leaves it alone.
inline const char* NotAnEndingSignalOfTheBuild(int sig) {
  if (kPosixOnly && sig == SIGPWR)
    return "SIGPWR is Linux's own: the POSIX build handles the ending signals POSIX names";
  return nullptr;
}

}  // namespace torvek::testing
