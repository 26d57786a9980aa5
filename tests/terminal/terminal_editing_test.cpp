// The program in a pseudo-terminal as a person at xterm sees it: the typical run, and the
// answer line edited with the keys as the terminal sends them.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulation.hpp"
#include "pty_terminal.hpp"
#include "run_binary.hpp"

namespace torvek::testing {
namespace {

using namespace keys;

constexpr int kShapeBlock = 1;      // libvterm's VTERM_PROP_CURSORSHAPE_BLOCK
constexpr int kShapeUnderline = 2;  // VTERM_PROP_CURSORSHAPE_UNDERLINE
constexpr int kAnswerColumn = 13;   // after "LOW INDEX=? "

// `colours`: the terminal has them (every cell light grey on black); `cursor_control`: the
// program can show and hide the cursor there (else the emulator's cursor counts as hidden).
void ExpectTypicalRunScreen(PtyTerminal& t, bool colours = true, bool cursor_control = true) {
  const VirtualTerminal& vt = t.screen();
  const char* rows[] = {"TO CALCULATE THE SUM OF A SERIES.",
                        "LOW INDEX=? 1",
                        "HIGH INDEX=? 3",
                        "FORM: A^n*B+C",
                        "A=? 2",
                        "B=? 1",
                        "C=? 0",
                        "",  // the line holding one blank
                        "SUM= 14"};
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(vt.row_trimmed(r), rows[r - 1]) << vt.dump();
  for (int r = 10; r <= 25; ++r) EXPECT_EQ(vt.row_trimmed(r), "") << vt.dump();
  if (colours) {
    for (int c = 1; c <= 80; ++c) ASSERT_TRUE(vt.grey_on_black(9, c)) << c;
  }
  // The cursor ends at the print position, after the line end of the result line.
  if (cursor_control) {
    EXPECT_TRUE(vt.cursor_visible());
  }
  EXPECT_EQ(vt.cursor_row(), 10);
  EXPECT_EQ(vt.cursor_col(), 1);
}

// Control bytes shown as \xNN, for failure messages.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7f) {
      out.push_back(ch);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

// The controls each terminal gets: those of its terminfo entry, the xterm forms only where the
// entry has no capability for them, and none at all where it cannot address the cursor. The
// same dialogue, typed with a Backspace, must come out the same at every one.
struct TermCase {
  const char* name;
  const char* term;  // nullptr: TERM unset
  bool colours;
  bool cursor_control;                // civis/cnorm
  std::vector<std::string> sent;      // every one of these controls appears
  std::vector<std::string> not_sent;  // none of these does
};
void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

class TerminalTypeTest : public ::testing::TestWithParam<TermCase> {};

TEST_P(TerminalTypeTest, TypicalRunWithTheTerminalsOwnControls) {
  const TermCase& c = GetParam();
  PtyOptions options;
  if (c.term == nullptr) options.term_unset = true;
  else options.term = c.term;
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  const auto waiting_at = [&](int row, int col) {
    return t.wait_until([&] {
      return (vt.cursor_visible() || !c.cursor_control) && vt.cursor_row() == row && vt.cursor_col() == col &&
             t.blocked_on_input();
    });
  };
  const std::pair<std::string, std::pair<int, int>> answers[] = {{"1", {2, 13}},
                                                                 {"3", {3, 14}},
                                                                 {"2", {5, 5}},
                                                                 {"9\x7f"
                                                                  "1",
                                                                  {6, 5}},
                                                                 {"0", {7, 5}}};
  for (const auto& [answer, at] : answers) {
    ASSERT_TRUE(waiting_at(at.first, at.second)) << vt.dump();
    if (c.cursor_control && std::string(c.name) != "linux") {
      EXPECT_EQ(vt.cursor_shape(), kShapeUnderline);
    }
    t.type(answer);
    t.type(kEnter);
  }
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  ExpectTypicalRunScreen(t, c.colours, c.cursor_control);
  EXPECT_EQ(GivenBackProblems(t), "");
  const std::string& out = t.output();
  for (const std::string& control : c.sent) EXPECT_NE(out.find(control), std::string::npos) << Printable(control);
  for (const std::string& control : c.not_sent) EXPECT_EQ(out.find(control), std::string::npos) << Printable(control);
}

const TermCase kTermCases[] = {
    // xterm: everything from its entry, the cursor shapes from Ss (and DECSCUSR 0, the terminal's
    // own default, at the end, not Se's steady block), background-colour erase.
    {"xterm_256color",
     "xterm-256color",
     true,
     true,
     {"\x1b[2;1H", "\x1b[1;24r", "\x1b[?7l", "\x1b[?25l", "\x1b[?12l\x1b[?25h", "\x1b[4 q", "\x1b[0 q",
      "\x1b[37m\x1b[40m", "\x1b[H\x1b[2J", "\x1b[?1036s\x1b[?1036h", "\x1b[?1036r", "\x1b[?7h"},
     {"\x1b[0;37;40m", "\x1b[2 q"}},
    // screen: no bce (blanks painted, no erase), no rmam, no Ss (DECSCUSR), its own cnorm.
    {"screen",
     "screen",
     true,
     true,
     {"\x1b[1;24r", "\x1b[34h\x1b[?25h", "\x1b[4 q", "\x1b[37m\x1b[40m"},
     {"\x1b[J", "\x1b[2J", "\x1b[?7l"}},
    // tmux: Ss (DECSCUSR, so 0 at the end), no bce, no rmam.
    {"tmux_256color",
     "tmux-256color",
     true,
     true,
     {"\x1b[1;24r", "\x1b[34h\x1b[?25h", "\x1b[4 q", "\x1b[0 q"},
     {"\x1b[J", "\x1b[?7l", "\x1b[2 q"}},
    // The Linux console: its own cursor controls, never DECSCUSR.
    {"linux",
     "linux",
     true,
     true,
     {"\x1b[?2c", "\x1b[?25l\x1b[?1c", "\x1b[?25h\x1b[?0c", "\x1b[H\x1b[J", "\x1b[?7l"},
     {" q"}},
    // vt100: no colours, no civis, no Ss (DECSCUSR); its padding is not sent.
    {"vt100",
     "vt100",
     false,
     false,
     {"\x1b[2;1H", "\x1b[1;24r", "\x1b[?7l", "\x1b[4 q"},
     {"$<", "\x1b[37m", "\x1b[?25l", "\x1b[J"}},
    // No cursor addressing, or no TERM at all: not one control sequence, a line terminal.
    {"dumb", "dumb", false, false, {}, {"\x1b"}},
    {"unset", nullptr, false, false, {}, {"\x1b"}},
};

INSTANTIATE_TEST_SUITE_P(Term, TerminalTypeTest, ::testing::ValuesIn(kTermCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ScreenMode with the answers from a file: the terminal is drawn on and given back, no key is
// read from it.
TEST(TerminalRunTest, AnswersFromAFileDrawnOnTheTerminal) {
  char path[] = "/tmp/torvek-answers-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const char answers[] = "1\r3\r2\r1\r0\r";
  ASSERT_EQ(::write(fd, answers, sizeof answers - 1), static_cast<ssize_t>(sizeof answers - 1));
  ::close(fd);
  PtyOptions options;
  options.stdin_path = path;
  PtyTerminal t(options);
  const int status = t.wait_exit();
  ::unlink(path);
  ASSERT_EQ(status, 0) << t.screen().dump();
  ExpectTypicalRunScreen(t);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// Typed while the shell was still starting the program: the bytes went through the terminal's
// cooked settings, where Enter became LF. Each of those LFs is the Enter it was.
TEST(TerminalRunTest, KeysTypedBeforeTheStartKeepTheirEnter) {
  PtyOptions options;
  options.typed_before_start = "1\r3\r";
  PtyTerminal t(options);
  ASSERT_TRUE(t.wait_cursor_at(5, 5)) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 1");
  EXPECT_EQ(t.screen().row_trimmed(3), "HIGH INDEX=? 3");
  t.type("2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << t.screen().dump();
  ExpectTypicalRunScreen(t);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// Ctrl+C typed while the program starts, before it has set raw mode: the terminal, still in the
// shell's settings, makes SIGINT of it, but the user typed the break key, and the first prompt
// gets it. The moment between the program's handlers and raw mode is short: the program is
// stopped in it (SIGSTOP; tried again until the stop lands there), Ctrl+C typed (the terminal
// echoes ^C: it took the key in its cooked mode), and the program continued.
TEST(TerminalRunTest, CtrlCTypedWhileTheProgramStartsIsTheBreak) {
  if (kUnderEmulator)
    GTEST_SKIP() << "qemu-user has handlers for every signal from its own start, so /proc cannot tell when the "
                    "program's are in place";
  for (int attempt = 1; attempt <= 200; ++attempt) {
    PtyTerminal t;
    const VirtualTerminal& vt = t.screen();
    const pid_t pid = t.program_pid();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!t.program_catches(SIGINT) && std::chrono::steady_clock::now() < give_up) {
    }
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(t.wait_until([&] { return t.program_stopped(); }));
    if (IsRawMode(t.settings_now())) continue;  // stopped too late: raw mode already set
    t.type(kCtrlC);
    ASSERT_TRUE(t.wait_until([&] { return t.output().find("^C") != std::string::npos; })) << "no echo of ^C";
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(t.wait_until([&] {
      return vt.row_trimmed(3) == "Hit any key to return to system" && t.blocked_on_input();
    })) << "attempt "
        << attempt << "\n"
        << vt.dump();
    EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? *Break*");
    t.type("x");
    EXPECT_EQ(t.wait_exit(), 0) << vt.dump();
    EXPECT_EQ(GivenBackProblems(t), "");
    return;
  }
  FAIL() << "the program was never stopped between its handlers and raw mode";
}

// Alt with Enter or a Ctrl key, in one read (ESC and the key together): one key outside the
// table, ignored. The answer stays, nothing is submitted, no key line, no character, no break.
// Escape typed alone and then Enter is still Escape, then Enter.
TEST(TerminalRunTest, AltWithControlKeysLosesNothing) {
  PtyTerminal t;
  const VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type("12345");
  for (std::string_view alt : {"\x1b\r", "\x1b\x14", "\x1b\x01", "\x1b\x03", "\x1b\t", "\x1b\x7f", "\x1b\b"}) {
    t.type(alt);
    ASSERT_TRUE(t.wait_until([&] { return t.blocked_on_input(); }));
  }
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 5)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(2), "LOW INDEX=? 12345");
  EXPECT_EQ(vt.row_trimmed(3), "");
  EXPECT_EQ(vt.row_trimmed(25), "");
  EXPECT_FALSE(t.exited());
  t.type("\r");
  ASSERT_TRUE(t.wait_cursor_at(3, 14)) << vt.dump();
  t.type("3");
  ASSERT_TRUE(t.wait_cursor_at(3, 15)) << vt.dump();
  t.type("\x1b");
  ASSERT_TRUE(t.wait_cursor_at(3, 14)) << vt.dump();  // erased: the Escape was alone
  t.type("\r");                                       // then Enter: an empty answer is 0
  ASSERT_TRUE(t.wait_cursor_at(5, 5)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(3), "HIGH INDEX=?");
}

TEST(TerminalRunTest, KeysTypedAheadAreTakenInOrder) {
  PtyTerminal t;
  // Typed while the program runs, all at once at the first prompt.
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("1\r3\r2\r1\r0\r");
  ASSERT_EQ(t.wait_exit(), 0) << t.screen().dump();
  ExpectTypicalRunScreen(t);
  EXPECT_EQ(GivenBackProblems(t), "");
}

// Answers typed all at once, as a paste or tmux send-keys types them: the screen shows the last
// one, the blank line and no cursor while the sum is being made, not when it is done.
TEST(TerminalRunTest, EverythingIsOnTheScreenWhileTheSumIsMade) {
  PtyTerminal t;
  VirtualTerminal& vt = t.screen();
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << vt.dump();
  t.type("-16777216\r16777216\r1.0000001\r1\r0\r");  // the longest loop: seconds of work
  // Start-up and the answers take a few milliseconds of processor time; at 200 the run is in
  // the loop. Whatever the screen was told before the loop has arrived by then.
  ASSERT_TRUE(t.wait_until([&] { return CpuMilliseconds(t.program_pid()) >= 200; })) << vt.dump();
  ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(7) == "C=? 0" && !vt.cursor_visible(); },
                           std::chrono::milliseconds(100)))
      << "the sum is made with this on the screen:\n"
      << vt.dump();
  EXPECT_EQ(vt.row_trimmed(9), "") << vt.dump();
  ASSERT_GE(CpuMilliseconds(t.program_pid()), 0) << "the sum was done before the screen showed the answers";
}

struct EditCase {
  const char* name;
  std::string keys;
  const char* line;  // the answer line on screen, after "LOW INDEX=? "
  int cursor;        // the cursor's position in the answer
  int shape;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class TerminalEditTest : public ::testing::TestWithParam<EditCase> {};

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

TEST_P(TerminalEditTest, KeysEditTheAnswerLine) {
  const EditCase& c = GetParam();
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type(c.keys);
  const std::string want = std::string("LOW INDEX=? ") + c.line;
  std::string trimmed = want;
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  EXPECT_TRUE(t.wait_until([&] {
    const VirtualTerminal& vt = t.screen();
    return vt.row_trimmed(2) == trimmed && vt.cursor_visible() && vt.cursor_row() == 2 &&
           vt.cursor_col() == kAnswerColumn + c.cursor && vt.cursor_shape() == c.shape;
  })) << c.name
      << "\n"
      << t.screen().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalEditTest,
    ::testing::Values(
        EditCase{"Overwrite", Cat({"1234", kLeft, kLeft, "9"}), "1294", 3, kShapeUnderline},
        EditCase{"InsertShowsTheLowerHalfCursor", Cat({"1234", kLeft, kLeft, kInsert, "9"}), "12934", 3, kShapeBlock},
        EditCase{"HomeEndsInsertMode", Cat({"1234", kInsert, "9", kHome, "8"}), "82349", 1, kShapeUnderline},
        EditCase{"CtrlLeftTwice", Cat({"AB CD", kCtrlLeft, kCtrlLeft}), "AB CD", 0, kShapeUnderline},
        EditCase{"CtrlLeftThenCtrlRight", Cat({"AB CD", kCtrlLeft, kCtrlLeft, kCtrlRight}), "AB CD", 3,
                 kShapeUnderline},
        EditCase{"CtrlEndErasesToTheEnd", Cat({"12345", kLeft, kLeft, kLeft, kCtrlEnd}), "12", 2, kShapeUnderline},
        EditCase{"TabToTheNextStop", Cat({"123", kTab, "4"}), "123     4", 9, kShapeUnderline},
        EditCase{"RightAtTheEndAddsABlank", Cat({"12", kRight, "3"}), "12 3", 4, kShapeUnderline},
        EditCase{"BackspaceAndDelete", Cat({"1234", kBackspace, kHome, kDelete}), "23", 0, kShapeUnderline},
        EditCase{"F1AndUpDoNothingVisible", Cat({"5", kF1, kUp, "6"}), "56", 2, kShapeUnderline},
        // A terminal's answers to queries (OSC 11 the background colour, DCS a setting) type nothing.
        EditCase{"ControlStringsTypeNothing",
                 Cat({"12", "\x1b]11;rgb:0000/0000/0000\x1b\\", "3", "\x1bP1$r0m\x1b\\", "4",
                      "\x1b]10;rgb:aa/aa/aa\a"}),
                 "1234", 4, kShapeUnderline},
        EditCase{"CharactersWithoutAGlyphTypeNothing", Cat({"1", "\xe4\xb8\xad", "2"}), "12", 2, kShapeUnderline}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A lone Escape is told from the start of a sequence by the pause after it: typed on its own.
TEST(TerminalRunTest, EscapeBlanksTheAnswer) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12.5");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 4)) << t.screen().dump();
  t.type("\x1b");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=?");
  t.type("7");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 1)) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 7");
}

TEST(TerminalRunTest, LongAnswerWrapsAndLeftGoesBackToTheLineAbove) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type(std::string(70, '7'));  // 68 fit after the prompt, 2 go to the next line
  ASSERT_TRUE(t.wait_cursor_at(3, 3)) << t.screen().dump();
  EXPECT_EQ(t.screen().row_text(2), "LOW INDEX=? " + std::string(68, '7'));
  EXPECT_EQ(t.screen().row_trimmed(3), "77");
  t.type(Cat({kLeft, kLeft}));
  ASSERT_TRUE(t.wait_cursor_at(3, 1)) << t.screen().dump();
  t.type(kLeft);
  ASSERT_TRUE(t.wait_cursor_at(2, 80)) << t.screen().dump();
}

TEST(TerminalRunTest, The256thCharacterIsRefusedWithTheBell) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  // 255 characters: 68 on the prompt's line, 80 on each of the next two, 27 on the fourth.
  t.type(std::string(255, '1'));
  ASSERT_TRUE(t.wait_cursor_at(5, 28)) << t.screen().dump();
  EXPECT_EQ(t.screen().bells(), 0);
  t.type("2");
  ASSERT_TRUE(t.wait_until([&] { return t.screen().bells() == 1; })) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(5), std::string(27, '1'));
  ASSERT_TRUE(t.wait_cursor_at(5, 28));
}

std::string KeyLine() {
  std::string line(80, ' ');
  for (int j = 1; j <= 10; ++j) {
    const std::string number = std::to_string(j);
    line.replace(static_cast<std::size_t>((j - 1) * 8), number.size(), number);
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

TEST(TerminalRunTest, CtrlTShowsAndHidesTheFunctionKeyLine) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  t.type("12");
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return t.screen().row_trimmed(25) == KeyLine(); })) << t.screen().dump();
  for (int c = 1; c <= 80; ++c) ASSERT_TRUE(t.screen().grey_on_black(25, c)) << c;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 2));
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 12");
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return t.screen().row_trimmed(25).empty(); })) << t.screen().dump();
  t.type("3");
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn + 3));
  EXPECT_EQ(t.screen().row_trimmed(2), "LOW INDEX=? 123");
}

// Refused answers fill the TextArea and scroll it; the last line stays as it was: blank, or the
// function-key line when it is shown.
TEST(TerminalRunTest, ScrollingKeepsTheLastLine) {
  PtyTerminal t;
  ASSERT_TRUE(t.wait_cursor_at(2, kAnswerColumn)) << t.screen().dump();
  auto refuse = [&](int times, std::string_view answer = "x") {
    for (int i = 0; i < times; ++i) {
      t.type(answer);
      t.type("\r");
      // Each refusal leaves the answer line, an empty line, "Redo from start", the prompt.
    }
  };
  refuse(9);  // 2 + 3 * 9 lines: the TextArea has scrolled by 5
  // The whole TextArea, from the bottom up: the bare prompt, then each refusal's three lines. The
  // wait is for all of it: the bottom lines alone look the same after any refusal past the fifth,
  // which a busy machine may show before the last keys are read.
  const VirtualTerminal& vt = t.screen();
  const auto scrolled_by_five = [&] {
    for (int r = 24; r >= 3; r -= 3) {
      if (vt.row_trimmed(r) != (r == 24 ? "LOW INDEX=?" : "LOW INDEX=? x") ||
          vt.row_trimmed(r - 1) != "Redo from start" || !vt.row_trimmed(r - 2).empty())
        return false;
    }
    return vt.cursor_visible() && vt.cursor_row() == 24;
  };
  ASSERT_TRUE(t.wait_until(scrolled_by_five)) << vt.dump();
  EXPECT_EQ(vt.row_trimmed(25), "");
  t.type(kCtrlT);
  ASSERT_TRUE(t.wait_until([&] { return t.screen().row_trimmed(25) == KeyLine(); }));
  refuse(2, "y");
  ASSERT_TRUE(t.wait_until([&] {
    return vt.cursor_visible() && vt.row_trimmed(21) == "LOW INDEX=? y" && vt.row_trimmed(18) == "LOW INDEX=? y" &&
           vt.row_trimmed(15) == "LOW INDEX=? x";
  })) << t.screen().dump();
  EXPECT_EQ(t.screen().row_trimmed(25), KeyLine()) << t.screen().dump();
}

}  // namespace
}  // namespace torvek::testing
