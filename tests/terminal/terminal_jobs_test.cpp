// Job control at a shell: bash in a pseudo-terminal (xterm-256color) starts the program as a
// person does, in the background (`torvek &`, then `fg`) or in the foreground and then stopped
// from outside and ended by `kill %1`. The terminal is the shell's whenever the program is not
// in the foreground, and after the end its settings, its modes and its autowrap are as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pty_terminal.hpp"
#include "run_binary.hpp"

namespace torvek::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kAnswerColumn = 13;  // after "LOW INDEX=? "

// A folder for the shell's files, removed with the object.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvek_jobs_XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~Folder() {
    if (!path_.empty()) (void)!std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One of /proc/PID/stat's state letters; 0 once the process is gone.
char StateOf(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* end_of_name = read ? std::strrchr(line, ')') : nullptr;
  return end_of_name != nullptr && end_of_name[1] == ' ' ? end_of_name[2] : 0;
}

// bash, interactive, without the user's files, with a prompt of its own.
class Shell {
 public:
  Shell() : t_(Options()) {}

  PtyTerminal& terminal() { return t_; }
  static PtyOptions Options() {
    PtyOptions options;
    options.environment = {"PS1=$ ", "HISTFILE=/dev/null", "PATH=/usr/bin:/bin"};
    options.command = {"/bin/bash", "--norc", "--noprofile", "-i"};
    return options;
  }

  // Types `command` and Enter, then waits for the line `marker` that an `echo` typed after it
  // prints (the marker is typed with quotes inside it, so the echoed command line never matches).
  bool Run(const std::string& command, const std::string& marker) {
    const std::string quoted = marker.substr(0, 2) + "\"" + marker.substr(2) + "\"";
    t_.type(command + "; echo " + quoted + "\r");
    return WaitForRow(marker);
  }
  bool WaitForRow(const std::string& text, std::chrono::milliseconds limit = 20s) {
    return t_.wait_until([&] { return RowWith(text) > 0; }, limit);
  }
  // The last row that holds `text`, 0 when none does.
  int RowWith(const std::string& text) const {
    for (int row = t_.screen().rows(); row >= 1; --row)
      if (t_.screen().row_text(row).find(text) != std::string::npos) return row;
    return 0;
  }
  bool WaitForState(pid_t pid, char state) {
    return t_.wait_until([&] { return StateOf(pid) == state; }, 20s);
  }

 private:
  PtyTerminal t_;
};

// The shell's settings are saved before the run and compared after it; a line of 90 characters
// then wraps at column 80 (autowrap on again), and the modes the run set have been reset.
void ExpectGivenBackToTheShell(Shell& shell, const std::string& folder) {
  ASSERT_TRUE(shell.Run("stty -g > " + folder + "/after", "@@saved2")) << shell.terminal().screen().dump();
  EXPECT_EQ(FileText(folder + "/before"), FileText(folder + "/after")) << "the settings for commands changed";
  ASSERT_TRUE(shell.Run("clear; printf '%090d\\n' 0", "@@wrapped")) << shell.terminal().screen().dump();
  const int row = shell.RowWith(std::string(80, '0'));
  ASSERT_GT(row, 0) << shell.terminal().screen().dump();
  EXPECT_EQ(shell.terminal().screen().row_trimmed(row + 1), std::string(10, '0'))
      << "the line was cut at column 80: autowrap is still off\n"
      << shell.terminal().screen().dump();
  EXPECT_TRUE(shell.terminal().screen().cursor_visible());
  EXPECT_EQ(ModesNotGivenBack(shell.terminal()), "");
}

// `torvek &`: stopped at once by the system's background rule, the shell's screen and settings
// untouched; one `fg` then gives a normal run.
TEST(TerminalJobs, BackgroundStartWaitsForFgThenRunsNormally) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  Shell shell;
  PtyTerminal& t = shell.terminal();
  ASSERT_TRUE(shell.Run("stty -g > " + folder.path() + "/before", "@@saved1")) << t.screen().dump();
  t.type(BinaryUnderTest() + " &\r");
  ASSERT_TRUE(shell.WaitForRow("[1] ")) << t.screen().dump();
  const pid_t pid = std::atoi(t.screen().row_text(shell.RowWith("[1] ")).substr(4).c_str());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(shell.WaitForState(pid, 'T')) << "not stopped in the background: state " << StateOf(pid);
  ASSERT_TRUE(shell.Run("jobs", "@@jobs1")) << t.screen().dump();
  EXPECT_EQ(shell.RowWith("TO CALCULATE"), 0) << "drawn from the background:\n" << t.screen().dump();
  EXPECT_GT(shell.RowWith("Stopped"), 0) << t.screen().dump();
  ASSERT_TRUE(shell.Run("stty -g > " + folder.path() + "/background", "@@saved3")) << t.screen().dump();
  EXPECT_EQ(FileText(folder.path() + "/before"), FileText(folder.path() + "/background"))
      << "the settings were changed from the background";

  t.type("fg\r");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << "one fg did not give the run:\n" << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(1), "TO CALCULATE THE SUM OF A SERIES.");
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_TRUE(shell.WaitForRow("SUM= 14")) << t.screen().dump();
  ASSERT_TRUE(shell.Run("echo @@status$?", "@@status0")) << t.screen().dump();
  ExpectGivenBackToTheShell(shell, folder.path());
}

// With neither standard stream at the terminal, a run in the background goes on to its end and
// never touches the terminal (no stop, nothing drawn or cleared).
TEST(TerminalJobs, BackgroundRunWithoutTheTerminalGoesOn) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  Shell shell;
  PtyTerminal& t = shell.terminal();
  const std::string answers = folder.path() + "/answers";
  ASSERT_TRUE(shell.Run("printf '1\\r3\\r2\\r1\\r0\\r' > " + answers, "@@written")) << t.screen().dump();
  const std::size_t drawn_before = t.output().size();
  ASSERT_TRUE(
      shell.Run(BinaryUnderTest() + " < " + answers + " > " + folder.path() + "/out & wait $!; echo @@st$?", "@@st0"))
      << t.screen().dump();
  EXPECT_EQ(t.output().find("\x1b[2J", drawn_before), std::string::npos) << "the terminal was cleared";
  EXPECT_NE(FileText(folder.path() + "/out").find("SUM= 14"), std::string::npos);
}

// Stopped from outside in the foreground (SIGTSTP, which gives the terminal back first, or
// SIGSTOP, which gives nothing back), then `kill %1` (SIGTERM, and SIGCONT for a stopped job):
// the run ends by SIGTERM in the background, and the terminal is the shell's as before.
class TerminalJobsStopped : public ::testing::TestWithParam<int> {};

TEST_P(TerminalJobsStopped, KillPercentOneEndsItAndTheTerminalIsTheShells) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  Shell shell;
  PtyTerminal& t = shell.terminal();
  ASSERT_TRUE(shell.Run("stty -g > " + folder.path() + "/before", "@@saved1")) << t.screen().dump();
  t.type(BinaryUnderTest() + "\r");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2)) << t.screen().dump();
  const pid_t pid = t.foreground_group();  // bash leads each job's group with its first process
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  ASSERT_TRUE(shell.WaitForRow("Stopped")) << t.screen().dump();
  ASSERT_TRUE(shell.Run("kill %1", "@@killed")) << t.screen().dump();
  ASSERT_TRUE(t.wait_until(
      [&] {
        const char s = StateOf(pid);
        return s == 0 || s == 'Z';
      },
      20s))
      << "still there after kill %1: state " << StateOf(pid) << "\n"
      << t.screen().dump();
  // The shell tells the end at its next prompt once it has seen it: on a busy machine its own
  // look at the ended child can come some prompts after the end, so it is asked again, with a
  // pause, for up to 20 s.
  for (int i = 0; i < 200 && shell.RowWith("Terminated") == 0; ++i)
    ASSERT_TRUE(shell.Run("sleep 0.1; jobs", "@@jobs" + std::to_string(i))) << t.screen().dump();
  EXPECT_GT(shell.RowWith("Terminated"), 0) << t.screen().dump();
  ExpectGivenBackToTheShell(shell, folder.path());
}

INSTANTIATE_TEST_SUITE_P(Stops, TerminalJobsStopped, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace torvek::testing
