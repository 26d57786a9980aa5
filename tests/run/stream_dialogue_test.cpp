// Whole runs of the real binary as scripts and front ends use it: a dialogue driven through
// pipes, one input shared by two runs, the ending signals, and the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulation.hpp"
#include "posix_build.hpp"
#include "run_binary.hpp"

namespace torvek::testing {
namespace {

using namespace std::chrono_literals;

const std::string kTypicalAnswers = "1\r3\r2\r1\r0\r";
const std::string kTypicalOutput =
    "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\n"
    "A=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n";

// ---------------------------------------------------------------------------------------------
// A driver that writes each answer only once it has read the prompt that asks for it: the run
// must have sent everything before it waits, to a pipe, a file and a terminal alike.

struct Prompted {
  const char* prompt;
  const char* answer;
};
constexpr Prompted kDialogue[] = {
    {"LOW INDEX=? ", "1"}, {"HIGH INDEX=? ", "3"}, {"A=? ", "2"}, {"B=? ", "1"}, {"C=? ", "0"},
};

class Dialogue : public ::testing::TestWithParam<LiveOutput> {};

TEST_P(Dialogue, EachPromptArrivesBeforeTheRunWaitsForItsAnswer) {
  LiveRun run(GetParam());
  for (const Prompted& step : kDialogue) {
    ASSERT_TRUE(run.WaitFor(step.prompt))
        << "no \"" << step.prompt << "\" before the wait; got: " << Escaped(run.output());
    run.Write(std::string(step.answer) + "\r");
  }
  const RunResult result = run.Finish();
  ASSERT_FALSE(result.hung);
  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, 0);
  if (GetParam() == LiveOutput::Terminal)
    EXPECT_NE(result.out.find("SUM= 14"), std::string::npos) << Escaped(result.out);  // drawn, not streamed
  else EXPECT_TRUE(result.out == kTypicalOutput) << FirstDifference(kTypicalOutput, result.out);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Dialogue, ::testing::Values(LiveOutput::Pipe, LiveOutput::File, LiveOutput::Terminal),
                         [](const ::testing::TestParamInfo<LiveOutput>& info) {
                           switch (info.param) {
                             case LiveOutput::Pipe: return "Pipe";
                             case LiveOutput::File: return "File";
                             case LiveOutput::Terminal: return "Terminal";
                           }
                           return "Unknown";
                         });

// ---------------------------------------------------------------------------------------------
// One input shared by two runs and what reads after them, as `{ torvek; torvek; cat; } < in`:
// each run takes only the bytes it uses, however it ends.

enum class Input { File, Pipe, Socket };

// A descriptor holding `bytes` and nothing more to come (the writer's end is closed).
int InputHolding(Input kind, const std::string& bytes) {
  int fds[2] = {-1, -1};
  int read_end = -1;
  switch (kind) {
    case Input::File: {
      const char* tmp = std::getenv("TMPDIR");
      std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvek_input_XXXXXX";
      const int fd = ::mkstemp(path.data());
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::lseek(fd, 0, SEEK_SET);
      ::unlink(path.c_str());
      return fd;
    }
    case Input::Pipe: EXPECT_EQ(::pipe(fds), 0); break;
    case Input::Socket: EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); break;
  }
  read_end = fds[0];
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));  // fits in either
  ::close(fds[1]);
  return read_end;
}

std::string Rest(int fd) {
  std::string rest;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
  return rest;
}

struct FirstRun {
  const char* name;
  std::string answers;   // what the first run uses
  std::string expected;  // what it writes
};

std::vector<FirstRun> FirstRuns() {
  const std::string banner = "TO CALCULATE THE SUM OF A SERIES.\r\n";
  return {
      {"NormalEnd", kTypicalAnswers, kTypicalOutput},
      {"Break", "12\x03", banner + "LOW INDEX=? *Break*"},
      {"Error", "128\r128\r2\r1\r0\r",
       banner + "LOW INDEX=? 128\r\nHIGH INDEX=? 128\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\n"
                "\r\nOverflow in line 0 of module TORVEK   at address 0E6B:0158\r\n"},
      {"RedoThenNormalEnd", "x\r" + kTypicalAnswers,
       banner + "LOW INDEX=? x\r\n\r\nRedo from start\r\n" + kTypicalOutput.substr(banner.size())},
  };
}

TEST(SharedInput, TwoRunsThenTheRestFromOneFilePipeOrSocket) {
  // A long tail (over a block of 64 KiB) shows a read-ahead that is given back only in part.
  const std::string tail = "after the runs\r" + std::string(100000, 't');
  for (const Input kind : {Input::File, Input::Pipe, Input::Socket}) {
    for (const FirstRun& first : FirstRuns()) {
      const char* kind_name = kind == Input::File ? "file" : kind == Input::Pipe ? "pipe" : "socket";
      SCOPED_TRACE(std::string(kind_name) + ", first run: " + first.name);
      // The pipe and the socket hold what fits in them; the tail beyond that would block the
      // writer, so there they get the head of it.
      const std::string rest = kind == Input::File ? tail : tail.substr(0, 30000);
      const int fd = InputHolding(kind, first.answers + kTypicalAnswers + rest);
      RunOptions options;
      options.input_fd = fd;
      const RunResult one = RunBinary("", options);
      const RunResult two = RunBinary("", options);
      EXPECT_TRUE(one.out == first.expected) << FirstDifference(first.expected, one.out);
      EXPECT_TRUE(two.out == kTypicalOutput) << FirstDifference(kTypicalOutput, two.out);
      EXPECT_EQ(one.status, 0);
      EXPECT_EQ(two.status, 0);
      EXPECT_TRUE(Rest(fd) == rest) << "the input after both runs is not what they left";
      ::close(fd);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A standard descriptor closed when the run starts (`torvek >&-`, `<&-`, `2>&-`, alone or
// together) is a stream that fails: the run ends as with any refused output or unreadable input,
// and the input keeps what the run did not use.

struct ClosedCase {
  const char* name;
  std::vector<int> closed;
  std::string out;
  int status;
  std::string err;
};

TEST(ClosedDescriptors, EachIsAStreamThatFailsAndTheRunEnds) {
  const std::string refused = std::string("torvek: standard output: ") + std::strerror(EBADF) + "\n";
  const std::string past_end =
      "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? \r\n"
      "Input past end of file in line 0 of module TORVEK   at address 0E6B:0047\r\n";
  const ClosedCase cases[] = {
      {"Output", {1}, "", 1, refused},
      {"Error", {2}, kTypicalOutput, 0, ""},
      {"OutputAndError", {1, 2}, "", 1, ""},
      {"Input", {0}, past_end, 0, ""},
      {"InputAndOutput", {0, 1}, "", 1, refused},
      {"All", {0, 1, 2}, "", 1, ""},
  };
  const std::string rest = "REST";
  for (const ClosedCase& c : cases) {
    const bool input_closed = c.closed.front() == 0;
    for (const Input kind : {Input::File, Input::Pipe, Input::Socket}) {
      SCOPED_TRACE(std::string(c.name) + " closed, input from a " +
                   (kind == Input::File   ? "file"
                    : kind == Input::Pipe ? "pipe"
                                          : "socket"));
      const int fd = InputHolding(kind, kTypicalAnswers + rest);
      RunOptions options;
      options.input_fd = fd;
      options.closed = c.closed;
      options.deadline = 10s;
      const RunResult run = RunBinary("", options);
      ASSERT_FALSE(run.hung) << "the run did not end";
      ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(Rest(fd), input_closed ? kTypicalAnswers + rest : rest);
      ::close(fd);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// An ending signal loses nothing already written, and leaves the unused input in place.

const std::string kUpToB =
    "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? ";

// Every signal whose default action ends the process, but the faults: kill, timeout -s ALRM, a
// CPU-time limit (SIGXCPU), a file-size limit (SIGXFSZ) end a script's programs by these.
// SIGPIPE sent by another process (kill -PIPE) is one of them: only the one the system sends
// with a write into a pipe whose reader has gone is not (StreamRunOutput.ClosedReaderEndsQuietly).
const int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2,      SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGPIPE, SIGRTMIN + 1, SIGRTMAX};

class EndingSignal : public ::testing::TestWithParam<int> {};

// qemu-user carries a guest's signals on the host's, and the host has fewer real-time signals
// free than the guest knows: the last ones cannot be sent at all (kill() refuses them).
#define SEND_OR_SKIP(run, sig)                                                                            \
  do {                                                                                                    \
    const int refused = (run).Signal(sig);                                                                \
    if (refused == EINVAL && kUnderEmulator)                                                              \
      GTEST_SKIP() << "the emulator cannot carry signal " << (sig) << " (kill() refuses it with EINVAL)"; \
    ASSERT_EQ(refused, 0) << std::strerror(refused);                                                      \
  } while (0)

TEST_P(EndingSignal, WhileWaitingForAnAnswerTheOutputIsComplete) {
  const int sig = GetParam();
  if (const char* why = NotAnEndingSignalOfTheBuild(sig)) GTEST_SKIP() << why;
  LiveRun run(LiveOutput::Pipe);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.WaitFor(kDialogue[i].prompt));
    run.Write(std::string(kDialogue[i].answer) + "\r");
  }
  ASSERT_TRUE(run.WaitFor("B=? "));
  SEND_OR_SKIP(run, sig);
  const RunResult result = run.Finish();
  ASSERT_FALSE(result.hung);
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.signal, sig) << "the process must end by the signal, as it would without torvek's handlers";
  EXPECT_EQ(result.out, kUpToB);
}

// With the answers in a file the run never waits; the signal comes in the middle of a long loop.
// Everything before the loop is out already, and the handler gives the unused input back.
TEST_P(EndingSignal, InTheMiddleOfTheLoopTheOutputIsOutAndTheInputGivenBack) {
  const int sig = GetParam();
  if (const char* why = NotAnEndingSignalOfTheBuild(sig)) GTEST_SKIP() << why;
  // The longest loop: 2^25 + 1 passes, more than a second even in an optimised build.
  const std::string answers = "-16777216\r16777216\r1.0000001\r1\r0\r";
  const std::string dialogue =
      "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? -16777216\r\nHIGH INDEX=? 16777216\r\n"
      "FORM: A^n*B+C\r\nA=? 1.0000001\r\nB=? 1\r\nC=? 0\r\n \r\n";
  for (const LiveOutput output : {LiveOutput::Pipe, LiveOutput::File, LiveOutput::Terminal}) {
    SCOPED_TRACE(output == LiveOutput::Pipe ? "pipe" : output == LiveOutput::File ? "file" : "terminal");
    const int fd = InputHolding(Input::File, answers + "the next command's input");
    LiveRun run(output, fd);
    // Start-up and the five answers take a few milliseconds of processor time; at 200 the run is
    // inside the loop, which needs many times that.
    ASSERT_TRUE(run.WaitForCpu(200ms)) << "the run ended (or never ran) before it was inside the loop";
    // On the terminal the screen is drawn, not the stream; the input is given back all the same
    // (there the terminal session's handler settles the streams).
    if (output != LiveOutput::Terminal) {
      EXPECT_TRUE(run.OutputNow() == dialogue)
          << "not out before the loop: " << FirstDifference(dialogue, run.output());
    }
    SEND_OR_SKIP(run, sig);
    const RunResult result = run.Finish();
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.signal, sig);
    if (output != LiveOutput::Terminal) {
      EXPECT_TRUE(result.out == dialogue) << FirstDifference(dialogue, result.out);
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(answers.size()));
    ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(kEndingSignals), [](const auto& info) {
  const char* name = sigabbrev_np(info.param);
  return name != nullptr ? std::string(name) : "RT" + std::to_string(info.param);
});

// A signal ignored when the run started (nohup ignores SIGHUP) stays ignored: the run goes on.
TEST(EndingSignalIgnored, StaysIgnoredAndTheRunGoesOn) {
  LiveRun run(LiveOutput::Pipe, -1, {}, {SIGHUP, SIGUSR1});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.WaitFor(kDialogue[i].prompt));
    run.Write(std::string(kDialogue[i].answer) + "\r");
  }
  ASSERT_TRUE(run.WaitFor("B=? "));
  // Not caught and passed on: still ignored, as whatever the run would start would find it
  // (qemu-user keeps dispositions of its own, so there the run alone tells).
  if (!kUnderEmulator) {
    EXPECT_TRUE(IgnoresSignal(run.pid(), SIGHUP));
    EXPECT_TRUE(IgnoresSignal(run.pid(), SIGUSR1));
  }
  run.Signal(SIGHUP);
  run.Signal(SIGUSR1);
  run.Write("1\r");
  ASSERT_TRUE(run.WaitFor("C=? "));
  run.Write("0\r");
  const RunResult result = run.Finish();
  ASSERT_FALSE(result.hung);
  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_TRUE(result.out == kTypicalOutput) << FirstDifference(kTypicalOutput, result.out);
}

// An ending signal while the output waits for a reader that is away (a pipe nobody reads for a
// while): the run ends as it stood after the last byte it answered. Every byte of the input
// taken is answered whole in the output sent, and nothing taken is left unanswered: the output
// is exactly what a run given just the taken bytes writes before it finds the input's end.
struct SlowReaderCase {
  const char* name;
  int sig;
  Input input;
};

class SlowReader : public ::testing::TestWithParam<SlowReaderCase> {};

TEST_P(SlowReader, TheOutputSentIsExactlyTheAnswersToTheInputTaken) {
  const SlowReaderCase& c = GetParam();
  // 10,000 refused answers (each answered with "Redo from start" and the prompt again: 131 KB
  // in all, twice a pipe's capacity), then two good ones; the input stays open (a pipe or a
  // socket whose writer the test keeps), so the run never meets its end.
  std::string answers;
  for (int i = 0; i < 10000; ++i) answers += "x\r";
  answers += "1\r3\r";
  int fd = -1;
  int writer = -1;
  if (c.input == Input::File) {
    fd = InputHolding(Input::File, answers);
  } else {
    int fds[2];
    ASSERT_EQ(c.input == Input::Pipe ? ::pipe(fds) : ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(::write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    fd = fds[0];
    writer = fds[1];
  }
  LiveRun run(LiveOutput::Pipe, fd);
  // The reader keeps away; once the pipe is full (and at 0.3 s at the earliest) the signal, and
  // 0.3 s later the reader is back, well within the second the run waits for one.
  const auto start = std::chrono::steady_clock::now();
  const auto limit = start + 20s;
  while (run.OutputUnread() < 65536 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  ASSERT_GE(run.OutputUnread(), 65536u) << "the run never filled the output pipe";
  std::this_thread::sleep_until(start + 300ms);
  SEND_OR_SKIP(run, c.sig);
  std::this_thread::sleep_for(300ms);
  const RunResult result = run.Finish();
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.signal, c.sig);
  // What the run took: what is no longer in the input.
  std::size_t taken = 0;
  if (c.input == Input::File) {
    taken = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
  } else {
    ::close(writer);
    taken = answers.size() - Rest(fd).size();
  }
  ::close(fd);
  ASSERT_GT(result.out.size(), 65536u) << "the run ended before the pipe was full";
  ASSERT_LT(taken, answers.size());
  // The same bytes from a file that holds just them: the run writes the same, then the report.
  RunOptions alone;
  alone.input_fd = InputHolding(Input::File, answers.substr(0, taken));
  const RunResult reference = RunBinary("", alone);
  ::close(alone.input_fd);
  const std::string past_end = "\r\nInput past end of file in line 0 of module TORVEK   at address 0E6B:0047\r\n";
  const std::string expected = reference.out.substr(0, reference.out.size() - past_end.size());
  ASSERT_TRUE(reference.out.ends_with(past_end)) << Escaped(reference.out.substr(reference.out.size() - 100));
  EXPECT_TRUE(result.out == expected) << taken << " bytes taken; " << FirstDifference(expected, result.out);
}

// A reader that never comes back: the run, ended by a signal while its output waits for the
// pipe, gives the rest up after waiting for the reader a while (a second), and ends by that
// signal instead of hanging; what it sent is the start of what it had to send.
TEST(SlowReaderGone, TheRunEndsWithoutTheReader) {
  std::string answers;
  for (int i = 0; i < 10000; ++i) answers += "x\r";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  LiveRun run(LiveOutput::Pipe, fds[0]);
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (run.OutputUnread() < 65536 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  ASSERT_GE(run.OutputUnread(), 65536u) << "the run never filled the output pipe";
  ASSERT_EQ(run.Signal(SIGTERM), 0);
  // Ended (a zombie not yet waited for) with nobody reading: looked at without reaping it.
  siginfo_t info{};
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    info.si_pid = 0;
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    ended = info.si_pid == run.pid();
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "still waiting for a reader that is gone, 15 s after the signal";
  const RunResult result = run.Finish();
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.signal, SIGTERM);
  const std::string expected =
      "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? x\r\n\r\nRedo from start\r\nLOW INDEX=? ";
  EXPECT_TRUE(result.out.starts_with(expected)) << Escaped(result.out.substr(0, 120));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowReader,
                         ::testing::Values(SlowReaderCase{"TermPipe", SIGTERM, Input::Pipe},
                                           SlowReaderCase{"HupFile", SIGHUP, Input::File},
                                           SlowReaderCase{"Usr1Socket", SIGUSR1, Input::Socket}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The command line, by the rules of the common utilities: options anywhere until a lone "--",
// long ones shortened to a prefix, short ones grouped; the first --help or --version answers
// without a run whatever follows; an unknown option before it, a value given to one, or any
// operand (torvek takes none) is refused with one line on the standard error and status 2.

struct CommandLine {
  std::vector<std::string> arguments;
  int status;
  std::string out_start;  // the standard output starts with this ("" : is empty)
  std::string err;        // the standard error, exactly
  std::vector<std::string> environment = {};
};

std::string Refusal(const std::string& what) { return "torvek: " + what + " (torvek --help tells the usage)\n"; }

TEST(CommandLineTest, AnswersOrRefusesWithoutARun) {
  const std::string usage = "Usage: torvek [-h | --help | --version]\n";
  const std::string version = std::string("torvek ") + TORVEK_VERSION + "\n";
  const std::vector<CommandLine> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"--he"}, 0, usage, ""},  // a prefix
      {{"--v"}, 0, version, ""},
      {{"-hh"}, 0, usage, ""},                // grouped
      {{"--help", "--bogus"}, 0, usage, ""},  // the first answer wins, whatever follows
      {{"--version", "--help"}, 0, version, ""},
      {{"--help", "extra"}, 0, usage, ""},
      {{"extra", "--help"}, 0, usage, ""},  // an option after an operand still counts
      {{"--bogus"}, 2, "", Refusal("unknown option '--bogus'")},
      {{"--bogus=1"}, 2, "", Refusal("unknown option '--bogus'")},
      {{"--helpme"}, 2, "", Refusal("unknown option '--helpme'")},
      {{"-x", "--help"}, 2, "", Refusal("unknown option '-x'")},
      {{"-hx"}, 0, usage, ""},
      {{"-xh"}, 2, "", Refusal("unknown option '-x'")},
      {{"--help=yes"}, 2, "", Refusal("option '--help' takes no value")},
      {{"answers"}, 2, "", Refusal("unexpected argument 'answers'")},
      {{"-"}, 2, "", Refusal("unexpected argument '-'")},
      {{"answers", "--bogus"}, 2, "", Refusal("unknown option '--bogus'")},  // options first
      {{"--", "x"}, 2, "", Refusal("unexpected argument 'x'")},
      {{"--", "--help"}, 2, "", Refusal("unexpected argument '--help'")},  // no option after --
      // POSIXLY_CORRECT: the options end at the first operand, as getopt_long's do then.
      {{"x", "--help"}, 2, "", Refusal("unexpected argument 'x'"), {"POSIXLY_CORRECT=1"}},
      {{"--help", "x"}, 0, usage, "", {"POSIXLY_CORRECT=1"}},
  };
  for (const CommandLine& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += " " + a;
    SCOPED_TRACE("torvek" + joined);
    RunOptions options;
    options.arguments = c.arguments;
    options.environment = c.environment;
    // Answers are there to be read: a run that started anyway would show in the output.
    const RunResult run = RunBinary(kTypicalAnswers, options);
    ASSERT_FALSE(run.hung);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.out_start.empty()) EXPECT_EQ(run.out, "");
    else EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
  }
  // The usage tells what the program computes, how answers come from a file or a pipe, the rules
  // of the command line, NO87 and where the manual is (the man page; on Windows, the guide that
  // comes with torvek.exe).
  RunOptions help;
  help.arguments = {"--help"};
  const std::string text = RunBinary("", help).out;
  for (const char* part : {"A^n*B+C", "carriage return", "a lone -- ends them", "NO87"})
    EXPECT_NE(text.find(part), std::string::npos) << "the usage does not mention " << part;
  EXPECT_TRUE(text.find("man torvek") != std::string::npos ||
              text.find("README.txt, beside torvek.exe") != std::string::npos)
      << "the usage does not say where the manual is";
  // A lone "--" is no argument: the run goes ahead.
  RunOptions dashes;
  dashes.arguments = {"--"};
  EXPECT_EQ(RunBinary(kTypicalAnswers, dashes).out, kTypicalOutput);
  // A reader that has gone (`torvek --help | true`): status 1 and no message, as at the end of a
  // run, whether SIGPIPE starts with its default action or ignored.
  for (const char* option : {"--help", "--version"}) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(option) + (ignored ? ", SIGPIPE ignored" : ""));
      RunOptions gone;
      gone.arguments = {option};
      gone.sink = OutputSink::ClosedPipe;
      if (ignored) gone.ignored = {SIGPIPE};
      const RunResult run = RunBinary("", gone);
      ASSERT_FALSE(run.hung);
      EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "");
    }
  }
  // An answer that cannot be written is an error like any refused output.
  help.sink = OutputSink::DevFull;
  const RunResult refused = RunBinary("", help);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, std::string("torvek: standard output: ") + std::strerror(ENOSPC) + "\n");
}

// The usage and the version are read at a terminal of 80 columns: every line is printable ASCII
// (a column a byte, no tab) and at most 80 of them, and the text ends its last line.
TEST(CommandLineTest, AnswersFitIn80Columns) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    RunOptions options;
    options.arguments = {option};
    const RunResult run = RunBinary("", options);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = run.out.substr(start, end - start);
      EXPECT_LE(line.size(), 80u) << "a line of " << line.size() << " columns: " << line;
      for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in: " << line;
    }
  }
}

}  // namespace
}  // namespace torvek::testing
