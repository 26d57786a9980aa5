// What the tests know of running under a user-mode emulator: a cross build's tests and the
// program they start, both run by qemu-user (the build sets TORVEK_UNDER_EMULATOR when CTest runs
// the tests through CMAKE_CROSSCOMPILING_EMULATOR).
//
// The emulator is a process of its own that prints its own reports, and it cannot carry all that
// a kernel carries. The harness works around what can be worked around and names it here; a
// test skips only what the emulator cannot do at all, and only under it.
#pragma once

#include <string>

namespace torvek::testing {

#if defined(TORVEK_UNDER_EMULATOR) && TORVEK_UNDER_EMULATOR
inline constexpr bool kUnderEmulator = true;
#else
inline constexpr bool kUnderEmulator = false;
#endif

// qemu-user reports a guest ended by a signal that dumps core (SIGQUIT, SIGABRT, SIGSEGV, ...)
// with a line of its own on the standard error it shares with the program, "qemu: uncaught
// target signal 3 (Quit) - core dumped", before it ends itself by the same signal. That line is
// the emulator's, not the program's: under the emulator it is taken out of `bytes`, from its
// start up to and including its line feed (a terminal puts its CR before that). For bytes read
// piece by piece, `in_report` (false at the start) says that a report begun in one piece goes on
// in the next, up to its line feed. Natively nothing is taken out.
void DropEmulatorReports(std::string& bytes, bool& in_report);

}  // namespace torvek::testing
