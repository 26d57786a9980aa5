// The start and the end of a run over the in-memory platform: the parts that whole runs through
// pipes cannot reach (the console on both streams, the end prompt, ScreenMode), the exit status,
// and how each end reaches the process's exit.
#include "app/lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "arith/extended.hpp"
#include "doubles/memory.hpp"
#include "platform/stream_keys.hpp"

namespace torvek::app {
namespace {
using namespace torvek::endings;  // the ends and codes the run reports

using console::OutputMode;

TEST(ErrorReportLine, NamesMessageModuleAndFailurePoint) {
  EXPECT_EQ(ErrorReportLine(kInputPastEnd, Site::InputA),
            "Input past end of file in line 0 of module TORVEK   at address 0E6B:00A2");
  EXPECT_EQ(ErrorReportLine(kOverflow, Site::StoreSum), "Overflow in line 0 of module TORVEK   at address 0E6B:0158");
  EXPECT_EQ(ErrorReportLine(1, Site::Power), "Unprintable error in line 0 of module TORVEK   at address 0E6B:0141");
}

// One run's platform, with the streams' console flags and the output mode they imply.
struct Platform {
  Platform(bool input_console, bool output_console, std::vector<std::string> env = {})
      : streams("", input_console, output_console),
        process(std::move(env)),
        output(output_console ? OutputMode::ScreenMode : OutputMode::StreamMode, streams, model) {}

  doubles::MemoryScreen screen;
  doubles::MemoryKeyboard keyboard;
  doubles::MemoryStreams streams;
  doubles::MemoryProcess process;
  console::ScreenModel model{screen};
  console::Output output;
};

TEST(StartRun, SwitchesBreakHandlingOffAndSetsArithmetic) {
  Platform p(false, false);
  StartRun(p.process, p.output);
  EXPECT_TRUE(p.process.break_handling_is_off());
#if !TORVEK_ARITHMETIC_SOFT
  EXPECT_EQ(arith::x87::CurrentControlWord(), arith::x87::kRunControlWord);
#endif
  EXPECT_EQ(p.streams.output(), "");
}

TEST(StartRun, No87ShownAtTheCursorInScreenMode) {
  Platform p(true, true, {"NO87= hello"});
  StartRun(p.process, p.output);
  EXPECT_EQ(p.screen.row_trimmed(1), "hello");
  EXPECT_EQ(p.model.position().row, 2);
  EXPECT_EQ(p.streams.output(), "");
}

TEST(StartRun, No87IsTheFirstEntryOfThatNameExactly) {
  const struct {
    std::vector<std::string> env;
    const char* echo;
  } cases[] = {
      {{"NO87X=y", "no87=z", "NO87=a", "NO87=b"}, "a\r\n"},
      {{"NO87", "NO87X=y"}, ""},
      {{"NO87=", "NO87=b"}, ""},
  };
  for (const auto& c : cases) {
    Platform p(false, false, c.env);
    StartRun(p.process, p.output);
    EXPECT_EQ(p.streams.output(), c.echo) << c.env.front();
  }
}

TEST(FinishRun, ErrorAtTheConsoleEndsWithThePromptAndOneKey) {
  Platform p(true, true);
  p.keyboard.type_bytes("x");  // typed ahead: dropped after the pause, not taken as the answer
  p.output.WriteText("C=? 0");
  p.output.EndLine();
  const int status = FinishRun({EndKind::Error, kOverflow, Site::StoreSum}, p.output, p.keyboard, p.process);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p.screen.row_trimmed(1), "C=? 0");
  EXPECT_EQ(p.screen.row_trimmed(2), "");
  EXPECT_EQ(p.screen.row_trimmed(3), "Overflow in line 0 of module TORVEK   at address 0E6B:0158");
  EXPECT_EQ(p.screen.row_trimmed(4), "");
  EXPECT_EQ(p.screen.row_trimmed(5), "Hit any key to return to system");
  EXPECT_EQ(p.keyboard.keys_discarded(), 1);
  EXPECT_EQ(p.keyboard.keys_waited_for(), 1);
  EXPECT_TRUE(p.screen.finished());
  EXPECT_EQ(p.screen.cursor_row(), 6);
  EXPECT_EQ(p.screen.cursor_col(), 1);
  EXPECT_EQ(p.process.restores(), 1);
  EXPECT_EQ(p.streams.output(), "");
}

// A keyboard on a clock of its own: each key is typed at a fixed time (milliseconds from the
// moment the end prompt appears), and the clock moves only when the end prompt's pause spends
// time. A discard drops the keys typed until now; the wait takes the next key, whenever typed.
class TimedKeyboard final : public platform::Keyboard {
 public:
  struct Typed {
    int at_ms;
    char key;
  };
  explicit TimedKeyboard(std::initializer_list<Typed> keys) : keys_(keys) {}

  void pass(std::chrono::milliseconds length) { now_ms_ += static_cast<int>(length.count()); }

  std::optional<platform::Key> next_key() override {
    if (keys_.empty()) return std::nullopt;
    const Typed k = keys_.front();
    keys_.pop_front();
    now_ms_ = std::max(now_ms_, k.at_ms);
    return platform::CharacterKey(static_cast<std::uint8_t>(k.key));
  }
  bool key_waiting() override { return !keys_.empty() && keys_.front().at_ms <= now_ms_; }
  void discard_typeahead() override {
    while (key_waiting()) keys_.pop_front();
  }
  void wait_for_key() override { taken = next_key(); }

  std::optional<platform::Key> taken;  // the key that answered the prompt
  std::deque<Typed> keys_;             // the keys not yet read

 private:
  int now_ms_ = 0;
};

// The end prompt's pause is a quarter of a second between the prompt and the discard: keys
// typed before the prompt or during the pause are dropped, the first key after it answers.
TEST(FinishRun, EndPromptDropsKeysTypedDuringItsPauseAndTakesTheNext) {
  for (const EndKind kind : {EndKind::Error, EndKind::Break}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Platform p(true, true);
    TimedKeyboard keys({{0, 'a'}, {249, 'b'}, {251, 'c'}, {400, 'd'}});
    int pauses = 0;
    FinishRun({kind, kOverflow, Site::StoreSum}, p.output, keys, p.process, [&](std::chrono::milliseconds length) {
      ++pauses;
      keys.pass(length);
    });
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(keys.taken, platform::CharacterKey('c'));
    ASSERT_EQ(keys.keys_.size(), 1u);  // the key after the answer is left for whatever runs next
    EXPECT_EQ(keys.keys_.front().key, 'd');
  }
}

TEST(FinishRun, BreakAtTheConsoleContinuesOnTheInputLine) {
  Platform p(true, true);
  p.output.WriteText("LOW INDEX=? 12");
  FinishRun({EndKind::Break, 0, Site::None}, p.output, p.keyboard, p.process);
  EXPECT_EQ(p.screen.row_trimmed(1), "LOW INDEX=? 12*Break*");
  EXPECT_EQ(p.screen.row_trimmed(2), "Hit any key to return to system");
  EXPECT_EQ(p.keyboard.keys_waited_for(), 1);
  EXPECT_EQ(p.screen.cursor_row(), 3);
}

TEST(FinishRun, NoPromptUnlessBothStreamsAreTheConsole) {
  struct Setting {
    bool input_console, output_console;
    EndKind kind;
  };
  for (const Setting s : {Setting{true, true, EndKind::Normal}, Setting{false, true, EndKind::Error},
                          Setting{true, false, EndKind::Error}, Setting{true, false, EndKind::Break}}) {
    SCOPED_TRACE(testing::Message() << "input console " << s.input_console << ", output console " << s.output_console
                                    << ", end " << static_cast<int>(s.kind));
    Platform p(s.input_console, s.output_console);
    int pauses = 0;
    EXPECT_EQ(FinishRun({s.kind, kInputPastEnd, Site::InputA}, p.output, p.keyboard, p.process,
                        [&](std::chrono::milliseconds) { ++pauses; }),
              0);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(p.keyboard.keys_waited_for(), 0);
    EXPECT_EQ(p.streams.output().find("Hit any key"), std::string::npos);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(p.screen.row_trimmed(row).find("Hit any key"), std::string::npos);
    EXPECT_EQ(p.process.restores(), 1);
  }
}

TEST(FinishRun, StreamModeWritesTheEndTextsAsBytes) {
  Platform error(true, false);
  FinishRun({EndKind::Error, kInputPastEnd, Site::InputB}, error.output, error.keyboard, error.process);
  EXPECT_EQ(error.streams.output(), "\r\nInput past end of file in line 0 of module TORVEK   at address 0E6B:00C7\r\n");
  // The texts go to the stream only; the screen (the terminal, when there is one) gets its
  // cursor back at the start of a line.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(error.screen.row_trimmed(row), "");
  EXPECT_TRUE(error.screen.finished());
  EXPECT_EQ(error.screen.cursor_col(), 1);

  Platform brk(false, false);
  FinishRun({EndKind::Break, 0, Site::None}, brk.output, brk.keyboard, brk.process);
  EXPECT_EQ(brk.streams.output(), "*Break*");
}

TEST(FinishRun, RefusedOutputGivesStatusOne) {
  for (const int error : {ENOSPC, EPIPE}) {
    Platform p(false, false);
    p.streams.fail_writes(error);
    p.output.WriteText("SUM=");
    EXPECT_EQ(FinishRun({EndKind::Normal, 0, Site::None}, p.output, p.keyboard, p.process), 1) << error;
  }
}

// The ends a run meets in its own order, given an exit: carried out where they are met (the end
// complete before the exit sees it), then the exit with the status; an error of the passes comes
// back to RunProgram, which carries it out and returns.
struct ExitCalled {
  int status;
};

struct PipedRun {
  explicit PipedRun(std::string input) : streams(std::move(input), false, false), keyboard(streams) {}

  // The status the exit got, or none when RunProgram returned (then `returned` holds its status).
  std::optional<int> Run() {
    const ProcessExit exit = [this](int status) {
      output_at_exit = streams.output();
      restores_at_exit = process.restores();
      throw ExitCalled{status};
    };
    try {
      returned = RunProgram(screen, keyboard, streams, process, 0, exit);
    } catch (const ExitCalled& called) {
      return called.status;
    }
    return std::nullopt;
  }

  doubles::MemoryScreen screen;
  doubles::MemoryStreams streams;
  platform::StreamKeyboard keyboard;
  doubles::MemoryProcess process;
  std::string output_at_exit;
  int restores_at_exit = 0;
  int returned = -1;
};

TEST(RunProgram, EndsMetInOrderAreCarriedOutThenTheExitEndsTheProcess) {
  const std::string dialogue = "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n";
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"the result", "1\r3\r2\r1\r0\r", dialogue + "FORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n"},
      {"the end of the input", "1\r3\r",
       dialogue +
           "FORM: A^n*B+C\r\nA=? \r\nInput past end of file in line 0 of module TORVEK   at address 0E6B:00A2\r\n"},
      {"the break", "1\r3\r2\x03", dialogue + "FORM: A^n*B+C\r\nA=? *Break*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipedRun run(c.input);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.output_at_exit, c.output);
    EXPECT_EQ(run.restores_at_exit, 1);
  }
  PipedRun refused("1\r3\r2\r1\r0\r");
  refused.streams.fail_writes(ENOSPC);
  EXPECT_EQ(refused.Run(), 1);
}

TEST(RunProgram, AnErrorOfThePassesComesBackAndIsCarriedOutThere) {
  PipedRun run("1\r200\r10\r1E30\r0\r");
  EXPECT_EQ(run.Run(), std::nullopt);
  EXPECT_EQ(run.returned, 0);
  EXPECT_TRUE(run.streams.output().ends_with(" \r\n\r\nOverflow in line 0 of module TORVEK   at address 0E6B:0158\r\n"))
      << run.streams.output();
  EXPECT_EQ(run.process.restores(), 1);
}

TEST(RunProgram, WithoutAnExitEveryEndReturnsItsStatus) {
  for (const char* input : {"1\r3\r2\r1\r0\r", "1\r", "\x03"}) {
    doubles::MemoryStreams streams(input, false, false);
    doubles::MemoryScreen screen;
    platform::StreamKeyboard keyboard(streams);
    doubles::MemoryProcess process;
    EXPECT_EQ(RunProgram(screen, keyboard, streams, process), 0) << input;
    EXPECT_EQ(process.restores(), 1) << input;
  }
}

}  // namespace
}  // namespace torvek::app
