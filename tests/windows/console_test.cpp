// Console scenarios: torvek.exe on a real console, typed at with console input records and read
// back from the console's cells and cursor, as a person at a Windows console would meet it.
//
// The harness shares its console with the program it starts (Wine gives it one in a
// pseudo-terminal: in_console.sh). Keys go in with WriteConsoleInputW as the records a keyboard
// makes (virtual key, character, control state, a press and a release); the screen comes back
// with ReadConsoleOutputW, the cursor with GetConsoleScreenBufferInfo and GetConsoleCursorInfo.
// The program waits for a key while the records are all taken and its cursor is shown; the
// harness waits for what the screen must show, never for a time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

HANDLE ConsoleHandle(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

// The Windows path of a program built here: Wine shows the Linux root as drive Z:.
std::wstring ProgramPath() {
  std::wstring path = L"Z:";
  for (const char* p = TORVEK_EXE; *p != '\0'; ++p) path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return path;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // The harness shares the console: a Ctrl+C or Ctrl+Break event that reaches it (should the
    // program leave the console's own handling on) must not end it.
    SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    in_ = ConsoleHandle(L"CONIN$");
    out_ = ConsoleHandle(L"CONOUT$");
    ASSERT_NE(in_, INVALID_HANDLE_VALUE);
    ASSERT_NE(out_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SizeTo(80, 25));
    // The modes a shell leaves (a run ended by TearDown leaves the run's): line input with echo
    // and Ctrl+C processed, quick edit and insert on; output processed and wrapped.
    SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                            ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
    SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    GetConsoleMode(in_, &in_mode_);
    GetConsoleMode(out_, &out_mode_);
    // The shell's own cursor, to be given back; something printed before the run, kept.
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    SetConsoleCursorInfo(out_, &cursor);
    FlushConsoleInputBuffer(in_);
  }
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(in_);
    CloseHandle(out_);
  }

  // The console made `cols` x `rows`, window and buffer alike, as a user sizes a window.
  bool SizeTo(SHORT cols, SHORT rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    const SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    // The window must fit the buffer at every step: shrink the window first, then set the buffer.
    const SMALL_RECT smaller{0, 0, static_cast<SHORT>(std::min<int>(cols, info.dwSize.X) - 1),
                             static_cast<SHORT>(std::min<int>(rows, info.dwSize.Y) - 1)};
    SetConsoleWindowInfo(out_, TRUE, &smaller);
    const bool sized = SetConsoleScreenBufferSize(out_, COORD{cols, rows}) != 0;
    SetConsoleWindowInfo(out_, TRUE, &window);
    GetConsoleScreenBufferInfo(out_, &info);
    if (!sized || info.dwSize.X != cols || info.dwSize.Y != rows || info.srWindow.Bottom != rows - 1)
      ADD_FAILURE() << "the console is " << info.dwSize.X << " x " << info.dwSize.Y << ", the window to row "
                    << info.srWindow.Bottom + 1;
    return sized;
  }

  void Start() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_;
    startup.hStdOutput = out_;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + ProgramPath() + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &startup, &process_))
        << "cannot start " << TORVEK_EXE << ": error " << GetLastError();
  }

  // The exit status once the program has ended; -1 when it has not within the limit.
  int Ended(std::chrono::milliseconds limit = 10s) {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

  void Record(WORD vk, wchar_t ch, DWORD state) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      key.bKeyDown = i == 0 ? TRUE : FALSE;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = vk;
      key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
      key.uChar.UnicodeChar = ch;
      key.dwControlKeyState = state;
    }
    DWORD written = 0;
    WriteConsoleInputW(in_, records, 2, &written);
  }
  // Text as typed on a US keyboard: each character its key's press and release.
  void Type(const std::string& text) {
    for (const char c : text) {
      const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
      const WORD vk = scan == -1 ? 0 : LOBYTE(scan);
      Record(vk, static_cast<wchar_t>(c), (HIBYTE(scan) & 1) != 0 ? SHIFT_PRESSED : 0);
    }
  }
  void Key(WORD vk, DWORD state = ENHANCED_KEY, wchar_t ch = 0) { Record(vk, ch, state); }
  void Enter() { Key(VK_RETURN, 0, L'\r'); }
  void Answer(const std::string& text) {
    Type(text);
    Enter();
  }

  std::string Row(int row) {
    std::vector<CHAR_INFO> cells(80);
    SMALL_RECT area{0, static_cast<SHORT>(row - 1), 79, static_cast<SHORT>(row - 1)};
    ReadConsoleOutputW(out_, cells.data(), COORD{80, 1}, COORD{0, 0}, &area);
    std::string text;
    for (const CHAR_INFO& cell : cells)
      text.push_back(cell.Char.UnicodeChar < 128 ? static_cast<char>(cell.Char.UnicodeChar) : '?');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  WORD Attributes(int row, int col) {
    CHAR_INFO cell{};
    SMALL_RECT area{static_cast<SHORT>(col - 1), static_cast<SHORT>(row - 1), static_cast<SHORT>(col - 1),
                    static_cast<SHORT>(row - 1)};
    ReadConsoleOutputW(out_, &cell, COORD{1, 1}, COORD{0, 0}, &area);
    return cell.Attributes;
  }
  // Waits until `row` reads `text` (trailing blanks aside) and the program waits for a key, or
  // has ended.
  bool Shows(int row, const std::string& text, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (Row(row) == text && Idle()) return true;
      std::this_thread::sleep_for(20ms);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    ADD_FAILURE() << "row " << row << " reads \"" << Row(row) << "\", not \"" << text
                  << "\" (the console: " << info.dwSize.X << " x " << info.dwSize.Y << ", the window from row "
                  << info.srWindow.Top + 1 << " to " << info.srWindow.Bottom + 1 << ")";
    return false;
  }
  bool Idle() {
    DWORD events = 0;
    GetNumberOfConsoleInputEvents(in_, &events);
    return events == 0;
  }
  // Waits until `holds()` (the program draws after it takes the keys), at most 10 s.
  template <typename Condition>
  bool Eventually(Condition holds) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      if (holds()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return holds();
  }
  bool CursorSize(DWORD size) {
    return Eventually([&] { return Cursor().bVisible && Cursor().dwSize == size; });
  }
  bool CursorAt(int x, int y) {
    return Eventually([&] { return Position().X == x && Position().Y == y; });
  }
  CONSOLE_CURSOR_INFO Cursor() {
    CONSOLE_CURSOR_INFO info{};
    GetConsoleCursorInfo(out_, &info);
    return info;
  }
  COORD Position() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info.dwCursorPosition;
  }
  // The console as the shell had it: its modes and a visible cursor in its shape.
  void ExpectGivenBack() {
    DWORD in_mode = 0, out_mode = 0;
    GetConsoleMode(in_, &in_mode);
    GetConsoleMode(out_, &out_mode);
    EXPECT_EQ(in_mode, in_mode_);
    EXPECT_EQ(out_mode, out_mode_);
    EXPECT_TRUE(Cursor().bVisible);
    EXPECT_EQ(Cursor().dwSize, 25u);
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD in_mode_ = 0;
  DWORD out_mode_ = 0;
  PROCESS_INFORMATION process_{};
};

TEST_F(Console, TheTypicalRunThenTheConsoleGivenBack) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  EXPECT_EQ(Row(1), "TO CALCULATE THE SUM OF A SERIES.");
  EXPECT_EQ(Attributes(1, 1), 0x07) << "light grey on black";
  EXPECT_TRUE(CursorSize(25)) << "overwrite mode: an underline";
  EXPECT_TRUE(CursorAt(12, 1));
  Answer("1");
  ASSERT_TRUE(Shows(3, "HIGH INDEX=?"));
  Answer("3");
  ASSERT_TRUE(Shows(5, "A=?"));
  EXPECT_EQ(Row(4), "FORM: A^n*B+C");
  Answer("2");
  Answer("1");
  Answer("0");
  EXPECT_EQ(Ended(), 0);
  const char* expected[] = {"TO CALCULATE THE SUM OF A SERIES.",
                            "LOW INDEX=? 1",
                            "HIGH INDEX=? 3",
                            "FORM: A^n*B+C",
                            "A=? 2",
                            "B=? 1",
                            "C=? 0",
                            "",
                            "SUM= 14",
                            ""};
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(Row(row), expected[row - 1]) << "row " << row;
  EXPECT_TRUE(CursorAt(0, 9)) << "the cursor at the print position, below the result";
  ExpectGivenBack();
}

TEST_F(Console, EditingKeysAndTheCursorsShape) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  Type("1234");
  Key(VK_LEFT);
  Key(VK_LEFT);
  Type("9");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 1294"));
  Key(VK_INSERT);
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 1294"));
  EXPECT_TRUE(CursorSize(50)) << "insert mode: the lower half of the cell";
  Type("5");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 12954"));
  Key(VK_HOME);  // insert mode off: the 8 overwrites the 1
  Type("8");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 82954"));
  EXPECT_TRUE(CursorSize(25));
  Key(VK_END);
  Type(" AB CD");
  Key(VK_LEFT, ENHANCED_KEY | LEFT_CTRL_PRESSED);
  Key(VK_LEFT, ENHANCED_KEY | LEFT_CTRL_PRESSED);
  Key(VK_END, ENHANCED_KEY | LEFT_CTRL_PRESSED);  // erases from the A on
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 82954"));
  EXPECT_TRUE(CursorAt(18, 1));
  Key(VK_BACK, 0, L'\b');
  Key(VK_TAB, 0, L'\t');
  Type("x");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 82954   x"));
  Key(VK_ESCAPE, 0, 0x1B);
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  EXPECT_TRUE(CursorAt(12, 1));
  Answer("7");
  ASSERT_TRUE(Shows(3, "HIGH INDEX=?"));
}

TEST_F(Console, TheFunctionKeyLineOnTheLastRow) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  Type("1");
  Key('T', LEFT_CTRL_PRESSED, 0x14);
  ASSERT_TRUE(Shows(25, "1       2       3       4       5       6       7       8       9       10"));
  EXPECT_EQ(Attributes(25, 1), 0x07);
  EXPECT_EQ(Row(2), "LOW INDEX=? 1") << "the answer is not touched";
  Key('T', LEFT_CTRL_PRESSED, 0x14);
  ASSERT_TRUE(Shows(25, ""));
  Key('T', LEFT_CTRL_PRESSED, 0x14);
  ASSERT_TRUE(Shows(25, "1       2       3       4       5       6       7       8       9       10"));
  Key('C', LEFT_CTRL_PRESSED, 0x03);
  ASSERT_TRUE(Shows(3, "Hit any key to return to system"));
  Sleep(400);  // past the end prompt's pause
  Type("q");
  EXPECT_EQ(Ended(), 0);
  EXPECT_EQ(Row(25), "") << "the function-key line is taken away at the end";
  ExpectGivenBack();
}

TEST_F(Console, CtrlCIsTheBreakThenTheEndPromptWaitsForOneKey) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  Type("12345");
  Key(VK_LEFT);
  Key(VK_LEFT);
  Key(VK_LEFT);
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 12345"));
  // While the run lasts the console's own Ctrl+C handling is off: Ctrl+C is an input record.
  DWORD mode = 0;
  GetConsoleMode(in_, &mode);
  EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  Key('C', LEFT_CTRL_PRESSED, 0x03);
  ASSERT_TRUE(Shows(3, "Hit any key to return to system"));
  EXPECT_EQ(Row(2), "LOW INDEX=? 12*Break*");
  EXPECT_EQ(Ended(300ms), -1) << "the end prompt waits for a key";
  Sleep(300);
  Key(VK_SHIFT, SHIFT_PRESSED);  // no key press of its own
  EXPECT_EQ(Ended(300ms), -1);
  Type("q");
  EXPECT_EQ(Ended(), 0);
  ExpectGivenBack();
}

TEST_F(Console, AResizeMovesTheFunctionKeyLineAndKeepsTheAnswer) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  Type("42");
  Key('T', LEFT_CTRL_PRESSED, 0x14);
  const std::string key_line = "1       2       3       4       5       6       7       8       9       10";
  ASSERT_TRUE(Shows(25, key_line));
  ASSERT_TRUE(SizeTo(80, 20));
  ASSERT_TRUE(Shows(20, key_line)) << "the function-key line on the new last row";
  EXPECT_EQ(Row(2), "LOW INDEX=? 42");
  Type("7");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 427"));
  ASSERT_TRUE(SizeTo(80, 25));
  ASSERT_TRUE(Shows(25, key_line));
  EXPECT_EQ(Row(20), "");
  Enter();
  ASSERT_TRUE(Shows(3, "HIGH INDEX=?"));
}

TEST_F(Console, CtrlBreakIsTheBreakToo) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  Type("12");
  ASSERT_TRUE(Shows(2, "LOW INDEX=? 12"));
  // As the console sends it: a control event to the program's process group, no record.
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_.dwProcessId)) {
    const DWORD group_error = GetLastError();
    // To every process of the console, this harness included, which takes no notice (SetUp).
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
      GTEST_SKIP() << "this console generates no Ctrl+Break event (errors " << group_error << ", " << GetLastError()
                   << ")";
  }
  ASSERT_TRUE(Shows(3, "Hit any key to return to system"));
  EXPECT_EQ(Row(2), "LOW INDEX=? 12*Break*");
  Sleep(300);
  Type(" ");
  EXPECT_EQ(Ended(), 0);
  ExpectGivenBack();
}

TEST_F(Console, AnErrorReportThenTheEndPrompt) {
  Start();
  ASSERT_TRUE(Shows(2, "LOW INDEX=?"));
  for (const char* answer : {"128", "128", "2", "1", "0"}) Answer(answer);
  ASSERT_TRUE(Shows(12, "Hit any key to return to system"));
  EXPECT_EQ(Row(10), "Overflow in line 0 of module TORVEK   at address 0E6B:0158");
  Sleep(300);
  Key(VK_RETURN, 0, L'\r');
  EXPECT_EQ(Ended(), 0);
  ExpectGivenBack();
}

}  // namespace
