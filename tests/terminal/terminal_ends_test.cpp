// Every way a run at a terminal ends, and the terminal given back after each: the break and
// the error with the end prompt, the signals that end the process, and a stop and continue.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_terminal.hpp"

namespace torvek::testing {
namespace {

using namespace keys;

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
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(3) == kEndPrompt && t.blocked_on_input(); }))
      << vt.dump();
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

// A signal that ends the process while it waits for a key: the terminal is given back, the
// cursor left at the start of the line below, and the process ends by that signal.
TEST_P(TerminalSignalTest, EndingSignalGivesTheTerminalBack) {
  const int sig = GetParam();
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << t.screen().dump();
  ASSERT_TRUE(IsRawMode(t.settings_now()));
  ::kill(t.program_pid(), sig);
  ASSERT_EQ(t.wait_exit(), 128 + sig) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 12");
  EXPECT_EQ(t.screen().cursor_row(), 3);
  EXPECT_EQ(t.screen().cursor_col(), 1);
  EXPECT_EQ(GivenBackProblems(t), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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
// a continue. As a shell's job the program really stops; as the session leader the kernel drops
// the stop, and the terminal's side must be the same.
class TerminalStopTest : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalStopTest, StopGivesTheTerminalBackAndContinueRedraws) {
  PtyOptions options;
  options.job_control = GetParam();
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
             t.output().find("\x1b[?1036r", before) != std::string::npos &&
             (!options.job_control || t.program_stopped());
    })) << "round " << round;
    EXPECT_TRUE(vt.cursor_visible());

    vt.feed("\x1b[0m\x1b[H\x1b[2J$ fg\r\n");  // the shell had the terminal meanwhile
    ::kill(program, SIGCONT);
    ASSERT_TRUE(t.wait_until([&] {
      return vt.row_trimmed(1) == "TO CALCULATE THE SUM OF A SERIES." && vt.row_trimmed(2) == "LOW INDEX=? 12" &&
             vt.cursor_visible() && vt.cursor_row() == 2 && vt.cursor_col() == kAnswerColumn + 2 &&
             vt.cursor_shape() == 1;
    })) << "round " << round << "\n" << vt.dump();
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

INSTANTIATE_TEST_SUITE_P(Process, TerminalStopTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "AsAJob" : "AsSessionLeader"); });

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
  ASSERT_TRUE(t.wait_until([&] { return t.output().find("\x1b[1;29r", before) != std::string::npos; }))
      << vt.dump();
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
  char path[] = "/tmp/torvek-terminal-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  PtyOptions options;
  options.stdout_path = path;
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_until([&] { return vt.cursor_visible(); })) << vt.dump();
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  // The answers stand on lines of their own, and the cursor is given back below the last.
  EXPECT_EQ(vt.row_trimmed(5), "0");
  EXPECT_EQ(vt.cursor_row(), 6);
  EXPECT_EQ(vt.cursor_col(), 1);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(path);
  EXPECT_EQ(text.str(),
            "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\n"
            "A=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n");
  EXPECT_EQ(GivenBackProblems(t), "") << vt.dump();
}

}  // namespace
}  // namespace torvek::testing
