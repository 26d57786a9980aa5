// Output and the screen model on an in-memory screen and streams.
#include "console/output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/memory.hpp"

namespace torvek::console {
namespace {

using doubles::MemoryScreen;
using doubles::MemoryStreams;
using platform::ScreenSize;

struct Console {
  explicit Console(OutputMode mode, ScreenSize size = {})
      : screen(size), streams("", true, mode == OutputMode::ScreenMode), model(screen), out(mode, streams, model) {}
  MemoryScreen screen;
  MemoryStreams streams;
  ScreenModel model;
  Output out;
};

TEST(PrintItem, FitCheckEndsALineOnlyWhenTheItemDoesNotFit) {
  struct Case {
    int column;    // ConsoleColumn before the item
    int length;    // the item's length
    int row, col;  // where the item's first character lands
  };
  const Case cases[] = {
      {66, 14, 1, 67},                 // 66 + 14 = 80: fits exactly
      {67, 14, 2, 1},                  // one too many: the line is ended first
      {0, 100, 1, 1},                  // an item that starts a line never ends it first
      {79, 1, 1, 80},  {80, 1, 2, 1},  // line-full: the fit check and the wrap both give the next line
  };
  for (const Case& c : cases) {
    for (OutputMode mode : {OutputMode::ScreenMode, OutputMode::StreamMode}) {
      Console con(mode);
      con.out.WriteText(std::string(static_cast<std::size_t>(c.column), 'a'));
      ASSERT_EQ(con.out.ConsoleColumn(), c.column);
      con.out.PrintString(std::string(static_cast<std::size_t>(c.length), 'x'), false);
      if (mode == OutputMode::ScreenMode) {
        EXPECT_EQ(con.screen.cell(c.row, c.col), 'x') << c.column << "+" << c.length;
        EXPECT_EQ(con.screen.cell(c.row, c.col - 1), c.col == 1 ? ' ' : 'a') << c.column;
      } else {
        const std::string before(static_cast<std::size_t>(c.column), 'a');
        const std::string item(static_cast<std::size_t>(c.length), 'x');
        EXPECT_EQ(con.streams.output(), before + (c.row == 2 ? "\r\n" : "") + item) << c.column;
        EXPECT_EQ(con.out.ConsoleColumn(), c.length + (c.row == 2 ? 0 : c.column));
      }
    }
  }
}

TEST(ScreenOutput, LineFullStateAndWrapping) {
  Console con(OutputMode::ScreenMode);
  con.out.WriteText(std::string(80, 'a'));
  EXPECT_EQ(con.out.ConsoleColumn(), 80);
  EXPECT_EQ(con.model.position(), (ScreenPosition{1, 80, true}));
  con.out.EndLine();  // from the line-full state: down one line only
  EXPECT_EQ(con.model.position(), (ScreenPosition{2, 1, false}));
  EXPECT_EQ(con.out.ConsoleColumn(), 0);

  con.out.WriteText(std::string(80, 'b') + "c");  // the 81st character wraps
  EXPECT_EQ(con.screen.row_trimmed(2), std::string(80, 'b'));
  EXPECT_EQ(con.screen.row_trimmed(3), "c");
  EXPECT_EQ(con.out.ConsoleColumn(), 1);
}

TEST(ScreenOutput, WritingOverwritesWithoutClearingTheRestOfTheLine) {
  Console con(OutputMode::ScreenMode);
  con.out.PrintString("HELLO WORLD", false);
  con.model.set_position({1, 1, false});
  con.out.WriteText("J");
  EXPECT_EQ(con.screen.row_trimmed(1), "JELLO WORLD");
}

TEST(ScreenOutput, TextAreaScrollsAndLastLineStays) {
  Console con(OutputMode::ScreenMode);
  con.model.DrawKeyLine(true);
  const std::string key_line = con.screen.row_text(25);
  for (int line = 1; line <= 26; ++line) con.out.PrintString("L" + std::to_string(line), true);
  // 26 lines ended on 24 rows: L1 and L2 and L3 scrolled away (the cursor sits on an empty row 24).
  EXPECT_EQ(con.screen.row_trimmed(1), "L4");
  EXPECT_EQ(con.screen.row_trimmed(23), "L26");
  EXPECT_EQ(con.screen.row_trimmed(24), "");
  EXPECT_EQ(con.model.position(), (ScreenPosition{24, 1, false}));
  EXPECT_EQ(con.screen.row_text(25), key_line);

  // A long text wrapping at the bottom scrolls too, and never writes on the last line.
  con.out.WriteText(std::string(85, 'w'));
  EXPECT_EQ(con.screen.row_trimmed(23), std::string(80, 'w'));
  EXPECT_EQ(con.screen.row_trimmed(24), "wwwww");
  EXPECT_EQ(con.screen.row_text(25), key_line);
}

TEST(StreamOutput, BytesLineEndsAndNoWrapping) {
  Console con(OutputMode::StreamMode);
  con.out.ClearScreen();  // clears the console only
  con.out.PrintString("SUM=", false);
  con.out.PrintString(" 14 ", true);
  con.out.PrintString(" ", true);
  const std::string long_text(100, 'z');
  con.out.WriteText(long_text);
  EXPECT_EQ(con.out.ConsoleColumn(), 100);
  con.out.Bell();
  EXPECT_EQ(con.streams.output(), "SUM= 14 \r\n \r\n" + long_text + "\a");
  EXPECT_EQ(con.out.ConsoleColumn(), 100);   // the bell is no character of the line
  EXPECT_EQ(con.screen.row_trimmed(1), "");  // nothing reaches the screen
  EXPECT_EQ(con.screen.bells(), 0);
  // Past LineWidth no item fits on the rest of the line (its room is negative): the fit check
  // ends the line first, even for one character.
  con.out.PrintString("x", false);
  EXPECT_EQ(con.streams.output(), "SUM= 14 \r\n \r\n" + long_text + "\a\r\nx");
  EXPECT_EQ(con.out.ConsoleColumn(), 1);
}

TEST(ScreenModelTest, LineWidthFollowsTheScreenWidth) {
  const struct { int cols, width; } cases[] = {{132, 80}, {80, 80}, {79, 40}, {60, 40}, {40, 40}, {39, 39}, {30, 30}};
  for (const auto& c : cases) {
    Console con(OutputMode::ScreenMode, {25, c.cols});
    EXPECT_EQ(con.out.LineWidth(), c.width) << c.cols;
    EXPECT_EQ(con.model.text_bottom(), 24);
    con.out.WriteText(std::string(static_cast<std::size_t>(c.width) + 1, 'q'));
    EXPECT_EQ(con.screen.row_trimmed(1), std::string(static_cast<std::size_t>(c.width), 'q')) << c.cols;
    EXPECT_EQ(con.screen.row_trimmed(2), "q") << c.cols;
  }
}

TEST(ScreenModelTest, ResizeTakesEffectAtRefresh) {
  Console con(OutputMode::ScreenMode);
  con.model.set_position({24, 70, false});
  con.screen.resize({20, 60});
  EXPECT_EQ(con.out.LineWidth(), 80);  // until refreshed
  con.model.RefreshSize();
  EXPECT_EQ(con.out.LineWidth(), 40);
  EXPECT_EQ(con.model.text_bottom(), 19);
  EXPECT_EQ(con.model.position(), (ScreenPosition{19, 40, true}));
}

// Found by fuzzing: writes made with the sizes of before a shrink reached the new last line. The
// last line shows the function-key line whatever the cells under it hold.
TEST(ScreenModelTest, ShrunkScreenKeepsItsLastLine) {
  Console con(OutputMode::ScreenMode);
  con.model.DrawKeyLine(true);
  con.screen.resize({20, 80});
  con.model.set_position({24, 1, false});
  con.model.NewLine();          // a line end on the screen alone, before any refresh: scrolls rows 1..19
  con.model.PutAt(20, 2, 'x');  // an answer drawn with the old sizes: kept under the last line
  EXPECT_EQ(con.screen.row_trimmed(20).substr(0, 2), "1 ");
  con.out.WriteText("abc");  // output takes the new size first: the key line is drawn again
  EXPECT_EQ(con.screen.row_trimmed(19), "abc");
  EXPECT_EQ(con.screen.row_trimmed(20), "1       2       3       4       5       6       7       8       9       10");
}

// A resize loses nothing: a lower screen moves its rows up to keep the line being written, and
// the rows come back, with the cells beyond a narrower width, when it grows again.
TEST(ScreenModelTest, ResizeRoundTripGivesTheFirstScreenBack) {
  Console con(OutputMode::ScreenMode);
  for (int line = 1; line <= 20; ++line)
    con.out.PrintString("LINE " + std::to_string(line) + std::string(60, '.') + "|", true);
  con.out.WriteText("NOW");
  con.model.DrawKeyLine(true);
  std::vector<std::string> first;
  for (int r = 1; r <= 25; ++r) first.push_back(con.screen.row_text(r));

  con.screen.resize({10, 40});
  con.out.WriteText("");  // an output operation takes the new size
  EXPECT_EQ(con.model.position(), (ScreenPosition{9, 4, false}));
  EXPECT_EQ(con.screen.row_trimmed(9), "NOW");
  EXPECT_EQ(con.screen.row_trimmed(8), "LINE 20" + std::string(33, '.'));
  EXPECT_EQ(con.screen.row_trimmed(10), "1       2       3       4       5");

  con.screen.resize({25, 80});
  con.out.WriteText("");
  EXPECT_EQ(con.model.position(), (ScreenPosition{21, 4, false}));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(con.screen.row_text(r), first[static_cast<std::size_t>(r - 1)]) << r;
}

TEST(ScreenModelTest, KeyLineCells) {
  Console con(OutputMode::ScreenMode);
  con.model.DrawKeyLine(true);
  EXPECT_EQ(con.screen.row_trimmed(25), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(con.model.position(), (ScreenPosition{1, 1, false}));  // the print position is untouched
  con.model.DrawKeyLine(false);
  EXPECT_EQ(con.screen.row_trimmed(25), "");

  Console narrow(OutputMode::ScreenMode, {25, 40});
  narrow.model.DrawKeyLine(true);
  EXPECT_EQ(narrow.screen.row_trimmed(25), "1       2       3       4       5");
}

TEST(ScreenModelTest, ShowPlainBytesAsAConsoleDoes) {
  Console con(OutputMode::ScreenMode);
  con.out.WriteText("ABC");
  con.model.ShowPlainBytes("\r\nX\a\r\n");
  EXPECT_EQ(con.screen.row_trimmed(1), "ABC");
  EXPECT_EQ(con.screen.row_trimmed(2), "X");
  EXPECT_EQ(con.screen.bells(), 1);
  EXPECT_EQ(con.model.position(), (ScreenPosition{3, 1, false}));

  // A line feed at the bottom of the TextArea scrolls it; the last line stays.
  con.model.set_position({24, 5, false});
  con.model.ShowPlainBytes("\n*");
  EXPECT_EQ(con.screen.row_trimmed(1), "X");
  EXPECT_EQ(con.screen.row_text(24).substr(0, 6), "    * ");
  EXPECT_EQ(con.screen.row_trimmed(25), "");
}

TEST(ScreenOutput, ClearScreenHomesAndBlanksEverything) {
  Console con(OutputMode::ScreenMode);
  con.model.DrawKeyLine(true);
  con.out.WriteText("junk");
  con.out.ClearScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(con.screen.row_trimmed(row), "");
  EXPECT_EQ(con.model.position(), (ScreenPosition{1, 1, false}));
  EXPECT_EQ(con.streams.output(), "");
}

}  // namespace
}  // namespace torvek::console
