// The input statement on the in-memory console: prompts, accepted and refused answers, and the
// run layout they give together with the output operations.
#include "console/prompted_input.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "doubles/memory.hpp"

namespace torvek::console {
namespace {

using platform::KeyKind;

// Wires the real output, line editor and screen model to in-memory doubles, so a test queues its
// answers first, runs the statement to its end, then reads the screen rows or the stream bytes. By
// default it is screen mode with console input; passing false makes the input a redirected one,
// which can run out.
struct Dialogue {
  explicit Dialogue(OutputMode mode = OutputMode::ScreenMode, bool console_input = true)
      : streams("", console_input, mode == OutputMode::ScreenMode),
        model(screen),
        out(mode, streams, model),
        editor(out, keyboard, console_input) {}

  // Each answer is typed, then Enter (as bytes of a redirected input: 13 ends the line).
  void Answers(std::initializer_list<std::string> answers) {
    // Answers wait in the queue until a prompt reads them, so a test whose first answer is refused
    // must queue another for the repeated prompt.
    for (const std::string& a : answers) keyboard.type_bytes(a + "\r");
  }
  // Asks "A=" for `value`; returns how the run ended, if it did.
  std::optional<endings::RunEnding> Ask(float& value, std::string_view prompt = "A=") {
    // Only a RunEnding becomes a return value; anything else thrown leaves Ask and fails the test.
    try {
      PromptedInput(out, editor, prompt, value, endings::Site::InputA);
    } catch (const endings::RunEnding& ending) {
      return ending;
    }
    return std::nullopt;
  }
  // Both bounds are included and rows count from 1. Trailing blanks are trimmed, so a row holding
  // one printed blank compares equal to "".
  std::vector<std::string> Rows(int from, int to) const {
    std::vector<std::string> rows;
    for (int r = from; r <= to; ++r) rows.push_back(screen.row_trimmed(r));
    return rows;
  }

  // Members are initialized in the order declared here: the model takes the screen, the output
  // takes the streams and the model, and the editor takes the output and the keyboard. Moving one
  // above what it is built from would hand it an object not yet constructed.
  doubles::MemoryScreen screen;
  doubles::MemoryStreams streams;
  doubles::MemoryKeyboard keyboard;
  ScreenModel model;
  Output out;
  LineEditor editor;
};

TEST(PromptedInput, AcceptedAnswerIsStoredAndTheLineEnded) {
  Dialogue d;
  d.Answers({"  -  5"});
  float a = 0;
  EXPECT_FALSE(d.Ask(a));
  EXPECT_EQ(a, -5.0f);
  EXPECT_EQ(d.screen.row_trimmed(1), "A=?   -  5");
  EXPECT_EQ(d.model.position(), (ScreenPosition{2, 1, false}));
}

TEST(PromptedInput, RefusedAnswersAndTheRedoSequence) {
  // 1E39 is a well-formed number but above the largest single, about 3.4E38, so it gets a message,
  // while malformed text such as 1.2.3 gets none.
  const struct {
    std::string answer;
    const char* message;  // shown before "Redo from start", or nullptr
  } cases[] = {
      {"12abc", nullptr},   {"1,2", nullptr},        {"1.2.3", nullptr},        {"--5", nullptr},
      {"1E39", "Overflow"}, {"1E99999", "Overflow"}, {"1.5%", "Type mismatch"}, {"40000%", "Type mismatch"},
  };
  for (const auto& c : cases) {
    Dialogue d;
    d.Answers({c.answer, "7"});
    float a = 3;
    EXPECT_FALSE(d.Ask(a));
    EXPECT_EQ(a, 7.0f) << c.answer;
    // The empty row stands between the refused answer and whatever follows it. The list is 5 rows
    // without a message and 6 with one, and its last "" checks the row below the accepted answer.
    std::vector<std::string> expected = {"A=? " + c.answer, ""};
    if (c.message) expected.push_back(c.message);
    expected.push_back("Redo from start");
    expected.push_back("A=? 7");
    expected.push_back("");
    EXPECT_EQ(d.Rows(1, static_cast<int>(expected.size())), expected) << c.answer;
  }
}

TEST(PromptedInput, DestinationUntouchedUntilAnAnswerIsAccepted) {
  // Redirected input is needed here: both answers are refused, and the third read finds no bytes
  // left.
  Dialogue d(OutputMode::ScreenMode, false);
  d.Answers({"1E39", "x"});  // then the input ends
  float a = 3;
  const auto ending = d.Ask(a);
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->kind, endings::EndKind::Error);
  EXPECT_EQ(ending->number, endings::kInputPastEnd);  // not answered by the redo sequence
  EXPECT_EQ(ending->site, endings::Site::InputA);
  EXPECT_EQ(a, 3.0f);

  Dialogue b;
  // No Enter follows the 12, so Break arrives while the line is still being edited and the typed
  // digits must not reach v.
  b.keyboard.type_bytes("12");
  b.keyboard.type({platform::PlainKey(KeyKind::Break)});
  float v = 3;
  const auto broken = b.Ask(v);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->kind, endings::EndKind::Break);
  EXPECT_EQ(v, 3.0f);
}

TEST(PromptedInput, SeveralItemsSplitByCommas) {
  const struct {
    std::string answer;
    bool accepted;
  } cases[] = {{"1,2", true}, {" 1 , 2 ", true}, {",2", true},  {"1", false},
               {"1,", true},  {"1,2,3", false},  {"1 2", false}};
  for (const auto& c : cases) {
    Dialogue d;
    d.Answers({c.answer, "8,9"});
    float x = -1, y = -1;
    // Two destinations call for exactly one comma in the answer; an empty item on either side of
    // it is accepted.
    float* const items[] = {&x, &y};
    PromptedInput(d.out, d.editor, InputStatement{"XY", false, false, endings::Site::InputA}, items);
    // The refused answers here have no message of their own, so the redo text falls on row 3,
    // after the prompt row and the empty row.
    const bool first_taken = d.screen.row_trimmed(3) != "Redo from start";
    EXPECT_EQ(first_taken, c.accepted) << c.answer;
    if (!c.accepted) {
      EXPECT_EQ(x, 8.0f) << c.answer;
    }
  }
}

TEST(PromptedInput, StatementOptions) {
  Dialogue d(OutputMode::StreamMode, false);
  d.Answers({"4"});
  float x = 0;
  float* const items[] = {&x};
  // With both flags set, neither "? " nor a line end is written, which leaves the echoed answer
  // alone in the stream.
  PromptedInput(d.out, d.editor, InputStatement{"", true, true, endings::Site::InputA}, items);
  EXPECT_EQ(x, 4.0f);
  EXPECT_EQ(d.streams.output(), "4");
  EXPECT_EQ(d.out.ConsoleColumn(), 1);
}

TEST(PromptedInput, StreamModeBytes) {
  {  // Redirected input: the whole dialogue is in the stream, nothing on the screen.
    Dialogue d(OutputMode::StreamMode, false);
    d.Answers({"1E39", "2"});
    float a = 0;
    EXPECT_FALSE(d.Ask(a));
    EXPECT_EQ(d.streams.output(), "A=? 1E39\r\n\r\nOverflow\r\nRedo from start\r\nA=? 2\r\n");
    EXPECT_EQ(d.screen.row_trimmed(1), "");
  }
  {  // Console input: the answers also stand on the screen, one screen line each.
    Dialogue d(OutputMode::StreamMode, true);
    d.Answers({"x", "2"});
    float a = 0;
    EXPECT_FALSE(d.Ask(a));
    EXPECT_EQ(d.streams.output(), "A=? x\r\n\r\nRedo from start\r\nA=? 2\r\n");
    // Prompts, the empty line and the redo text go to the stream only, so the second answer
    // directly follows the first on the screen.
    EXPECT_EQ(d.Rows(1, 3), (std::vector<std::string>{"x", "2", ""}));
    EXPECT_EQ(d.model.position(), (ScreenPosition{3, 1, false}));
  }
}

// The screen of a typical run, put together from the console operations as the program's
// statements use them, with the answers 1, 3, 2, 1 and 0.
TEST(PromptedInput, TypicalRunScreen) {
  for (OutputMode mode : {OutputMode::ScreenMode, OutputMode::StreamMode}) {
    Dialogue d(mode, true);
    // The stream-mode pass shows that the clearing worked: row 5 ends up as just "0", where a
    // leftover # in column 5 would still be seen.
    d.model.PutAt(5, 5, '#');  // whatever the screen held before the run
    d.Answers({"1", "3", "2", "1", "0"});
    d.out.ClearScreen();
    d.out.PrintString("TO CALCULATE THE SUM OF A SERIES.", true);
    float low = 0, high = 0, a = 0, b = 0, c = 0;
    EXPECT_FALSE(d.Ask(low, "LOW INDEX="));
    EXPECT_FALSE(d.Ask(high, "HIGH INDEX="));
    d.out.PrintString("FORM: A^n*B+C", true);
    EXPECT_FALSE(d.Ask(a, "A="));
    EXPECT_FALSE(d.Ask(b, "B="));
    EXPECT_FALSE(d.Ask(c, "C="));
    d.out.PrintString(" ", true);
    d.out.PrintString("SUM=", false);
    // 14 is the sum for the answers given: n from 1 to 3 of 2^n*1+0, or 2 + 4 + 8.
    d.out.PrintSingle(14.0f, true);
    EXPECT_EQ(low + high + a + b + c, 7.0f);
    if (mode == OutputMode::ScreenMode) {
      EXPECT_EQ(d.Rows(1, 10),
                (std::vector<std::string>{"TO CALCULATE THE SUM OF A SERIES.", "LOW INDEX=? 1", "HIGH INDEX=? 3",
                                          "FORM: A^n*B+C", "A=? 2", "B=? 1", "C=? 0", "", "SUM= 14", ""}));
      // Read untrimmed, to see the blank that follows the number.
      EXPECT_EQ(d.screen.row_text(9).substr(0, 9), "SUM= 14  ");
      EXPECT_EQ(d.model.position(), (ScreenPosition{10, 1, false}));
      EXPECT_EQ(d.streams.output(), "");
    } else {
      EXPECT_EQ(d.streams.output(),
                "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\n"
                "A=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n");
      EXPECT_EQ(d.Rows(1, 6), (std::vector<std::string>{"1", "3", "2", "1", "0", ""}));
    }
  }
}

// A number item is a sign or a blank, the digits, then a blank, so -1 and .5 in a row have two
// blanks between them.
TEST(PrintSingleItem, NumberItemAndItsFitCheck) {
  Dialogue d(OutputMode::StreamMode);
  d.out.PrintSingle(-1.0f, false);
  d.out.PrintSingle(0.5f, true);
  d.out.WriteText(std::string(66, 'a'));
  d.out.PrintSingle(FLT_MAX, false);  // " 3.402823E+38 ": 14 characters end at column 80
  d.out.EndLine();
  // One character more than before: 67 + 14 = 81 passes column 80, so the line is ended before the
  // item and the number moves whole to the next line.
  d.out.WriteText(std::string(67, 'a'));
  d.out.PrintSingle(FLT_MAX, true);
  EXPECT_EQ(d.streams.output(), "-1  .5 \r\n" + std::string(66, 'a') + " 3.402823E+38 \r\n" + std::string(67, 'a') +
                                    "\r\n 3.402823E+38 \r\n");
}

}  // namespace
}  // namespace torvek::console
