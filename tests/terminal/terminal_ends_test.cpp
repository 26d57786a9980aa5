// Every way a run at a terminal ends, and the terminal given back after each: the break and
// the error with the end prompt, the signals that end the process, and a stop and continue.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "emulation.hpp"
#include "posix_build.hpp"
#include "pty_terminal.hpp"

namespace torvek::testing {
namespace {

using namespace keys;

// A file for the program's standard output, removed with the object.
class OutputFile {
 public:
  OutputFile() {
    const int fd = ::mkstemp(path_);
    if (fd >= 0) ::close(fd);
  }
  ~OutputFile() { ::unlink(path_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  const char* path() const { return path_; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  char path_[32] = "/tmp/torvek-terminal-XXXXXX";
};

constexpr std::string_view kEndPrompt = "Hit any key to return to system";
constexpr int kAnswerColumn = 13;  // after "LOW INDEX=? "

struct BreakCase {
  const char* name;
  std::string keys;
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class TerminalBreakTest : public ::testing::TestWithParam<BreakCase> {};

// "*Break*" where the cursor stood, the end prompt on the next line, one key, exit status 0.
TEST_P(TerminalBreakTest, BreakThenTheEndPromptAndOneKey) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type(GetParam().keys);
  t.type(kCtrlC);
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(3) == kEndPrompt && t.blocked_on_input(); })) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12*Break*");
  EXPECT_FALSE(t.exited());
  t.type("x");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12*Break*");
  EXPECT_EQ(vt.row_trimmed(3), kEndPrompt);
  EXPECT_EQ(vt.row_trimmed(4), "");
  EXPECT_EQ(vt.cursor_row(), 4);
  EXPECT_EQ(vt.cursor_col(), 1);
  EXPECT_EQ(GivenBackProblems(t), "");
}

INSTANTIATE_TEST_SUITE_P(Where, TerminalBreakTest,
                         ::testing::Values(BreakCase{"AtTheEnd", "12"},
                                           BreakCase{"MidLine", std::string("12345") + std::string(kLeft) +
                                                                    std::string(kLeft) + std::string(kLeft)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any key pressed answers the end prompt: a character code page 437 has (é) or lacks (CJK, an
// emoji) alike.
TEST(TerminalEndTest, AnyCharacterAnswersTheEndPrompt) {
  for (const char* key : {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"}) {
    SCOPED_TRACE(key);
    PtyTerminal t;
    const VirtualTerminal& vt = t.screen();
    ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
    t.type(kCtrlC);
    ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(3) == kEndPrompt && t.blocked_on_input(); })) << vt.dump();
    t.type(key);
    EXPECT_EQ(t.wait_exit(std::chrono::seconds(5)), 0) << vt.dump();
  }
}

TEST(TerminalEndTest, ErrorReportThenOneEmptyLineThenTheEndPrompt) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("128\r128\r2\r1\r0\r");  // 2^128 overflows the store into the sum
  const VirtualTerminal& vt = t.screen();
  int prompt_row = 0;
  ASSERT_TRUE(t.wait_until([&] {
    for (int r = 1; r <= 24; ++r)
      if (vt.row_trimmed(r) == kEndPrompt) prompt_row = r;
    return prompt_row > 0 && t.blocked_on_input();
  })) << vt.dump();
  ASSERT_GE(prompt_row, 3);
  EXPECT_EQ(vt.row_trimmed(prompt_row - 1), "") << vt.dump();
  EXPECT_EQ(vt.row_trimmed(prompt_row - 2).rfind("Overflow in line 0 of module TORVEK   at address ", 0), 0u)
      << vt.dump();
  EXPECT_EQ(vt.row_trimmed(7), "C=? 0");
  t.type(" ");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.cursor_row(), prompt_row + 1);
  EXPECT_EQ(vt.cursor_col(), 1);
  EXPECT_EQ(GivenBackProblems(t), "");
}

class TerminalSignalTest : public ::testing::TestWithParam<int> {};

// A signal that ends the process while it waits for a key: the terminal is given back (the
// function-key line taken away too), the cursor left at the start of the line below, and the
// process ends by that signal.
TEST_P(TerminalSignalTest, EndingSignalGivesTheTerminalBack) {
  const int sig = GetParam();
  if (const char* why = NotAnEndingSignalOfTheBuild(sig)) GTEST_SKIP() << why;
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12");
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return t.screen().row_trimmed(25).rfind("1       2", 0) == 0; })) << t.screen().dump();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << t.screen().dump();
  ASSERT_TRUE(IsRawMode(t.settings_now()));
  const int sent = ::kill(t.program_pid(), sig);
  const int send_error = errno;
  // qemu-user carries a guest's signals on the host's, and the host has fewer real-time signals
  // free than the guest knows: the last ones cannot be sent at all.
  if (sent != 0 && send_error == EINVAL && kUnderEmulator)
    GTEST_SKIP() << "the emulator cannot carry signal " << sig << " (kill() refuses it with EINVAL)";
  ASSERT_EQ(sent, 0) << std::strerror(send_error);
  ASSERT_EQ(t.wait_exit(), 128 + sig) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 12");
  EXPECT_EQ(t.screen().row_trimmed(25), "") << "the function-key line outlived the run";
  EXPECT_EQ(t.screen().cursor_row(), 3);
  EXPECT_EQ(t.screen().cursor_col(), 1);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// Every signal whose default action ends the process.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGPIPE, SIGRTMIN + 1,
                                           SIGRTMAX),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name != nullptr ? std::string(name) : "RT" + std::to_string(info.param);
                         });

// A crash signal gives the terminal back too before the process ends by its previous action
// (the default, or a sanitizer's report in a sanitizer build: so only "ended, not 0").
TEST(TerminalEndTest, CrashSignalGivesTheTerminalBack) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  ::kill(t.program_pid(), SIGSEGV);
  const int status = t.wait_exit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// SIGTSTP from outside gives the terminal back and stops; SIGCONT takes it again and draws the
// whole screen again, and typing goes on where it was; twice, so the stop is handled again after
// a continue. As a shell's job the program really stops.
TEST(TerminalStopTest, StopGivesTheTerminalBackAndContinueRedraws) {
  PtyOptions options;
  options.job_control = true;
  PtyTerminal t(options);
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type("12");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << vt.dump();
  t.type(kInsert);  // the shape must come back too
  ASSERT_TRUE(t.wait_until([&] { return vt.cursor_shape() == 1; })) << vt.dump();
  const pid_t program = t.program_pid();

  for (int round = 1; round <= 2; ++round) {
    const std::size_t before = t.output().size();
    ::kill(program, SIGTSTP);
    ASSERT_TRUE(t.wait_until([&] {
      return SameSettings(t.settings_now(), t.settings_before()) &&
             t.output().find("\x1b[?1036r", before) != std::string::npos && t.program_stopped();
    })) << "round "
        << round;
    EXPECT_TRUE(vt.cursor_visible());

    vt.feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");  // the shell had the terminal meanwhile
    ::kill(program, SIGCONT);
    ASSERT_TRUE(t.wait_until([&] {
      return vt.row_trimmed(1) == "TO CALCULATE THE SUM OF A SERIES." && vt.row_trimmed(2) == "LOW INDEX=? 12" &&
             vt.cursor_visible() && vt.cursor_row() == 2 && vt.cursor_col() == kAnswerColumn + 2 &&
             vt.cursor_shape() == 1;
    })) << "round "
        << round << "\n"
        << vt.dump();
    EXPECT_TRUE(IsRawMode(t.settings_now()));
    EXPECT_TRUE(vt.grey_on_black(1, 1));
  }

  t.type(kBackspace);
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 1)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 1");
  t.type("\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(9), "SUM= 14");
  EXPECT_EQ(GivenBackProblems(t), "");
}

// "12" typed at the first prompt, then SIGSTOP, which cannot be caught: the program stops with
// the terminal in the run's mode, and the shell's cooked mode is put back, as a shell does.
void StopAfterTyping12(PtyTerminal& t) {
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << t.screen().dump();
  ::kill(t.program_pid(), SIGSTOP);
  ASSERT_TRUE(t.wait_until([&] { return t.program_stopped(); }));
  t.set_settings(t.settings_before());
}

// SIGSTOP cannot be caught: the process stops with the terminal in the run's mode, the shell
// takes it and sets its own settings. SIGCONT (fg) takes it back all the same: raw mode, the
// screen drawn again, the cursor where it was, typing goes on.
TEST(TerminalStopTest, ContinueAfterAnUncaughtStopTakesTheTerminalBack) {
  PtyOptions options;
  options.job_control = true;
  PtyTerminal t(options);
  VirtualTerminal& vt = t.screen();
  ASSERT_NO_FATAL_FAILURE(StopAfterTyping12(t));
  const pid_t program = t.program_pid();
  vt.feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");
  ::kill(program, SIGCONT);
  ASSERT_TRUE(t.wait_until([&] {
    return IsRawMode(t.settings_now()) && vt.row_trimmed(2) == "LOW INDEX=? 12" && vt.row_trimmed(3).empty() &&
           vt.cursor_visible() && vt.cursor_row() == 2 && vt.cursor_col() == kAnswerColumn + 2;
  })) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(1), "TO CALCULATE THE SUM OF A SERIES.");
  EXPECT_TRUE(vt.grey_on_black(1, 1));
  t.type("3\r");  // Enter arrives as CR again: the answer ends
  ASSERT_TRUE(t.wait_cursor_at(3, 14)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 123");
  t.type("3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(GivenBackProblems(t), "");
}

// Ctrl+C typed while the program is stopped and the shell's settings are back on the terminal
// (so that the terminal makes SIGINT of it, held for the stopped program): at the continue it
// is the break key that was typed, handed to the keyboard then, not a signal that ends the run.
TEST(TerminalStopTest, CtrlCTypedWhileStoppedIsTheBreakAfterTheContinue) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_NO_FATAL_FAILURE(StopAfterTyping12(t));  // the shell's cooked mode, where Ctrl+C is a signal
  const pid_t program = t.program_pid();
  const std::size_t before = t.output().size();
  t.type(kCtrlC);
  ASSERT_TRUE(t.wait_until([&] { return t.output().find("^C", before) != std::string::npos; }))
      << "no echo of ^C: the terminal did not take the key in its cooked mode";
  ::kill(program, SIGCONT);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(3) == kEndPrompt && t.blocked_on_input(); })) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12*Break*");
  EXPECT_TRUE(IsRawMode(t.settings_now()));
  t.type("x");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(GivenBackProblems(t), "");
}

// A stop that cannot happen: the session leader's process group is orphaned, so the kernel
// discards SIGTSTP, SIGTTIN and SIGTTOU. The terminal stays in the run's mode (no reset sent,
// Enter still arrives as CR), and the run goes on as if nothing had come: the answers typed
// with Enter do not run together, and Ctrl+C still breaks.
TEST(TerminalStopTest, StopThatCannotHappenChangesNothing) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type("1");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 1)) << vt.dump();
  const std::size_t before = t.output().size();
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) ::kill(t.program_pid(), sig);
  t.type("\r");
  ASSERT_TRUE(t.wait_cursor_at(3, 14)) << vt.dump();
  EXPECT_TRUE(IsRawMode(t.settings_now()));
  EXPECT_EQ(t.output().find("\x1b[?1036r", before), std::string::npos) << "the terminal was given back";
  t.type("3\r2\r");
  ASSERT_TRUE(t.wait_cursor_at(6, 5)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 1");
  EXPECT_EQ(vt.row_trimmed(3), "HIGH INDEX=? 3");
  EXPECT_EQ(vt.row_trimmed(5), "A=? 2");
  t.type("7");
  t.type(kCtrlC);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(7) == kEndPrompt && t.blocked_on_input(); })) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(6), "B=? 7*Break*");
  t.type("x");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(GivenBackProblems(t), "");
}

// A window size change while the program waits: the scroll region is set for the new size, the
// screen drawn again, and the run goes on.
TEST(TerminalEndTest, ResizeSetsTheScrollRegionAgain) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type("12");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << vt.dump();
  const std::size_t before = t.output().size();
  vt.resize(30, 100);
  t.resize(30, 100);
  ASSERT_TRUE(t.wait_until([&] { return t.output().find("\x1b[1;29r", before) != std::string::npos; })) << vt.dump();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(1), "TO CALCULATE THE SUM OF A SERIES.");
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12");
  t.type("\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(GivenBackProblems(t), "");
}

// StreamMode with the terminal as the keyboard: the output stream gets the dialogue, the
// terminal shows the answers as they are typed, and is given back.
TEST(TerminalEndTest, StreamModeEchoesOnTheTerminal) {
  const OutputFile out;
  PtyOptions options;
  options.stdout_path = out.path();
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_until([&] { return vt.cursor_visible(); })) << vt.dump();
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  // The answers stand on lines of their own, and the cursor is given back below the last.
  EXPECT_EQ(vt.row_trimmed(5), "0");
  EXPECT_EQ(vt.cursor_row(), 6);
  EXPECT_EQ(vt.cursor_col(), 1);
  EXPECT_EQ(out.Read(),
            "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\n"
            "A=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n");
  EXPECT_EQ(GivenBackProblems(t), "") << vt.dump();
}

// The standard output closed (`torvek >&-` at a terminal): the stream refuses every byte, so
// the terminal shows the answers' echo and nothing of the stream, and the run ends reporting
// the refused output.
TEST(TerminalEndTest, ClosedStandardOutputIsAStreamThatFails) {
  PtyOptions options;
  options.closed = {1};
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_until([&] { return vt.cursor_visible(); })) << vt.dump();
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 1) << vt.dump();
  const char* rows[] = {"1", "3", "2", "1", "0"};
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(vt.row_trimmed(r), rows[r - 1]) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(6), std::string("torvek: standard output: ") + std::strerror(EBADF)) << vt.dump();
  EXPECT_EQ(t.output().find("LOW INDEX"), std::string::npos) << "the stream's bytes reached the terminal";
  EXPECT_EQ(GivenBackProblems(t), "") << vt.dump();
}

// StreamMode with the terminal as the keyboard, broken off with the cursor inside a long answer:
// "*Break*" goes to the stream, and the terminal gets its cursor back at the start of the line
// below the whole echo, so the shell's prompt overwrites none of it.
TEST(TerminalEndTest, StreamModeBreakGivesTheCursorBackBelowTheEcho) {
  const OutputFile out;
  PtyOptions options;
  options.stdout_path = out.path();
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_until([&] { return vt.cursor_visible(); })) << vt.dump();
  const std::string answer = std::string(85, '7');  // the echo runs over two lines
  t.type(answer);
  for (int i = 0; i < 84; ++i) t.type(kLeft);
  ASSERT_TRUE(t.wait_cursor_at(1, 2)) << vt.dump();
  t.type(kCtrlC);
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(1), std::string(80, '7'));
  EXPECT_EQ(vt.row_trimmed(2), "77777");
  EXPECT_EQ(vt.cursor_row(), 3);
  EXPECT_EQ(vt.cursor_col(), 1);
  EXPECT_EQ(out.Read(), "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? " + answer.substr(1) + "*Break*");
  EXPECT_EQ(GivenBackProblems(t), "") << vt.dump();
}

// The function-key line belongs to the run: a normal end takes it away.
TEST(TerminalEndTest, KeyLineClearedAtTheEnd) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(25).rfind("1       2", 0) == 0; })) << vt.dump();
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(9), "SUM= 14");
  EXPECT_EQ(vt.row_trimmed(25), "");
  EXPECT_EQ(GivenBackProblems(t), "");
}

}  // namespace
}  // namespace torvek::testing
