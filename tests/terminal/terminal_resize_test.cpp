// Window size changes while the program waits for a key, as a person dragging the window does
// (TIOCSWINSZ, and the kernel's SIGWINCH): the screen is drawn again at once, the line being
// edited and the cursor stay in view, the function-key line stays on the last row, and going
// back to the first size shows exactly the first screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_terminal.hpp"

namespace torvek::testing {
namespace {

using namespace keys;

constexpr const char* kKeyLine80 = "1       2       3       4       5       6       7       8       9       10";
constexpr const char* kKeyLine40 = "1       2       3       4       5";

std::vector<std::string> Rows(const VirtualTerminal& vt) {
  std::vector<std::string> rows;
  for (int r = 1; r <= vt.rows(); ++r) rows.push_back(vt.row_text(r));
  return rows;
}

void Resize(PtyTerminal& t, int rows, int cols) {
  t.screen().resize(rows, cols);
  t.resize(rows, cols);
}

// The dialogue up to the B prompt, with `typed` at it; the cursor waits after it.
void UpToB(PtyTerminal& t, const std::string& typed) {
  ASSERT_TRUE(t.wait_cursor_at(2, 13)) << t.screen().dump();
  t.type("1\r3\r2\r");
  ASSERT_TRUE(t.wait_cursor_at(6, 5)) << t.screen().dump();
  t.type(typed);
  ASSERT_TRUE(t.wait_cursor_at(6, 5 + static_cast<int>(typed.size()))) << t.screen().dump();
}

const std::string kSixty = ".12345678901234567890123456789012345678901234567890123456789";

// 60 characters at the B prompt, the window made 40 x 10 and back to 80 x 25 without a key:
// at 40 columns the answer wraps at the new line width with the cursor after it; back at 80
// the screen is the first one again, cursor included.
TEST(TerminalResizeTest, NarrowAndLowAndBackShowsTheFirstScreen) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  UpToB(t, kSixty);
  const std::vector<std::string> first = Rows(vt);

  Resize(t, 10, 40);
  ASSERT_TRUE(t.wait_cursor_at(7, 25)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(6), "B=? " + kSixty.substr(0, 36));
  EXPECT_EQ(vt.row_trimmed(7), kSixty.substr(36));
  EXPECT_EQ(vt.row_trimmed(1), "TO CALCULATE THE SUM OF A SERIES.");
  EXPECT_EQ(vt.row_trimmed(10), "");

  Resize(t, 25, 80);
  ASSERT_TRUE(t.wait_cursor_at(6, 65)) << vt.dump();
  EXPECT_EQ(Rows(vt), first) << vt.dump();

  t.type("\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(6), "B=? " + kSixty);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// A window lower than the line being edited: the rows move up so the line is the last of the
// TextArea, typing shows there, output goes on below it; growing back brings the rows that
// went above the top back, and nothing below is blank that held something.
TEST(TerminalResizeTest, LowerWindowKeepsTheEditedLineInView) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  UpToB(t, "12");
  Resize(t, 4, 80);
  ASSERT_TRUE(t.wait_cursor_at(3, 7)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(1), "FORM: A^n*B+C");
  EXPECT_EQ(vt.row_trimmed(2), "A=? 2");
  EXPECT_EQ(vt.row_trimmed(3), "B=? 12");
  t.type("3");
  ASSERT_TRUE(t.wait_cursor_at(3, 8)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(3), "B=? 123");
  t.type("\r");  // the C prompt comes on the TextArea's last row, the rows scroll up
  ASSERT_TRUE(t.wait_cursor_at(3, 5)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "B=? 123");
  EXPECT_EQ(vt.row_trimmed(3), "C=?");

  Resize(t, 25, 80);
  ASSERT_TRUE(t.wait_cursor_at(7, 5)) << vt.dump();
  const char* rows[] = {"TO CALCULATE THE SUM OF A SERIES.",
                        "LOW INDEX=? 1",
                        "HIGH INDEX=? 3",
                        "FORM: A^n*B+C",
                        "A=? 2",
                        "B=? 123",
                        "C=?"};
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(vt.row_trimmed(r), rows[r - 1]) << vt.dump();
  for (int r = 8; r <= 25; ++r) EXPECT_EQ(vt.row_trimmed(r), "") << vt.dump();
  t.type("0\r");
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(9), "SUM= 1722");
  EXPECT_EQ(GivenBackProblems(t), "");
}

// The function-key line on the last row only: grown to 132 x 50 it moves to row 50 and row 25
// is part of the TextArea, where later output stays clean.
TEST(TerminalResizeTest, KeyLineMovesToTheLastRowOfALargerWindow) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, 13)) << vt.dump();
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(25) == kKeyLine80; })) << vt.dump();
  Resize(t, 50, 132);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(50) == kKeyLine80 && vt.row_trimmed(25).empty(); }))
      << vt.dump();
  ASSERT_TRUE(t.wait_cursor_at(2, 13)) << vt.dump();
  // Enough refused answers to print over row 25.
  for (int i = 0; i < 14; ++i) t.type("x\r");
  t.type("1\r");
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(45).rfind("HIGH INDEX=?", 0) == 0; })) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(25), "Redo from start");
  EXPECT_EQ(vt.row_trimmed(50), kKeyLine80);
  for (int r = 1; r < 50; ++r) EXPECT_EQ(vt.row_trimmed(r).find("9       10"), std::string::npos) << r;
}

// 80 -> 40 -> 80 columns with the function-key line on: 5 cells at 40, all 10 again at 80.
TEST(TerminalResizeTest, KeyLineFollowsTheWidth) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, 13)) << vt.dump();
  t.type("12");
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(25) == kKeyLine80; })) << vt.dump();
  Resize(t, 25, 40);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(25) == kKeyLine40; })) << vt.dump();
  ASSERT_TRUE(t.wait_cursor_at(2, 15)) << vt.dump();
  Resize(t, 25, 80);
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(25) == kKeyLine80; })) << vt.dump();
  ASSERT_TRUE(t.wait_cursor_at(2, 15)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12");
}

// Windows smaller than any line (1 to 3 columns, one row, down to 1 x 1), each reached from the
// first size with an answer being typed, typed on there or not, and left again for the first
// size: the first screen comes back, the answer (with what was typed there) after its prompt and
// the cursor after the answer.
struct TinyCase {
  int rows;
  int cols;
  std::string answer;
  std::string typed_there = "";  // typed at the small size
};

TEST(TerminalResizeTest, TinyWindowsAndBackShowTheFirstScreen) {
  const std::string kThirtyOne = "1234567890123456789012345678901";
  const TinyCase cases[] = {
      {24, 3, "1234567"}, {25, 1, "1234567"},       {25, 2, kThirtyOne}, {1, 80, kThirtyOne},
      {1, 80, "1234567"}, {1, 1, "1234567"},        {1, 3, kThirtyOne},  {2, 1, kThirtyOne},
      {3, 2, "12"},       {1, 10, "1234567", "89"}, {1, 1, "1", "23"},   {2, 3, "12", "3456789"},
  };
  for (const TinyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", answer " + c.answer + ", then " +
                 c.typed_there);
    PtyTerminal t;
    VirtualTerminal& vt = t.screen();
    UpToB(t, c.answer);
    // The first screen, with what was typed at the small size after the answer.
    std::vector<std::string> first = Rows(vt);
    const std::string line = "B=? " + c.answer + c.typed_there;
    first[5] = line + std::string(80 - line.size(), ' ');
    const int cursor_col = 1 + static_cast<int>(line.size());

    const std::size_t before = t.output().size();
    Resize(t, c.rows, c.cols);
    // Drawn at the small size (its one write out), and waiting for a key again.
    ASSERT_TRUE(t.wait_until([&] { return t.output().size() > before && t.blocked_on_input(); })) << vt.dump();
    if (!c.typed_there.empty()) {
      const std::size_t drawn = t.output().size();
      t.type(c.typed_there);
      ASSERT_TRUE(t.wait_until([&] { return t.output().size() > drawn && t.blocked_on_input(); })) << vt.dump();
    }
    Resize(t, 25, 80);
    EXPECT_TRUE(
        t.wait_until([&] { return vt.cursor_visible() && vt.cursor_row() == 6 && vt.cursor_col() == cursor_col; },
                     std::chrono::seconds(3)))
        << vt.dump();
    EXPECT_EQ(Rows(vt), first) << vt.dump();
    t.type("\r0\r");
    ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
    EXPECT_EQ(vt.row_trimmed(6), line);
    EXPECT_EQ(GivenBackProblems(t), "");
  }
}

}  // namespace
}  // namespace torvek::testing
