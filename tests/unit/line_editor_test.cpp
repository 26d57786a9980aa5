// The line editor: key scripts on an in-memory keyboard, results read back from the screen cells,
// the cursor calls and the streams.
#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "doubles/memory.hpp"
#include "platform/stream_keys.hpp"

namespace torvek::console {
namespace {

using platform::CursorShape;
using platform::Key;
using platform::KeyKind;
using platform::ScreenSize;
using Keys = std::vector<Key>;

// A MemoryScreen that also records how the cursor was shown and how many cells were written.
class RecordingScreen final : public platform::Screen {
 public:
  explicit RecordingScreen(ScreenSize size) : mem(size) {}
  struct Shown {
    int row, col;
    CursorShape shape;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  platform::ScreenSize size() override { return mem.size(); }
  void put(int row, int col, std::uint8_t code) override {
    ++puts;
    if (row == mem.size().rows) ++last_line_puts;
    mem.put(row, col, code);
  }
  void clear() override { mem.clear(); }
  void set_last_line(std::string_view codes) override { mem.set_last_line(codes); }
  int shift_rows(int n) override { return mem.shift_rows(n); }
  void scroll_up(int top, int bottom) override { mem.scroll_up(top, bottom); }
  void show_cursor(int row, int col, CursorShape shape) override {
    shown.push_back({row, col, shape});
    mem.show_cursor(row, col, shape);
  }
  void hide_cursor() override { mem.hide_cursor(); }
  void bell() override { mem.bell(); }
  void flush() override { ++flushes; }
  void finish(int row, int col) override { mem.finish(row, col); }

  doubles::MemoryScreen mem;
  std::vector<Shown> shown;
  int puts = 0;
  int last_line_puts = 0;
  int flushes = 0;
};

Keys T(std::string_view text) {
  Keys keys;
  for (char c : text) keys.push_back(platform::CharacterKey(static_cast<std::uint8_t>(c)));
  return keys;
}
Keys K(KeyKind kind) { return {platform::PlainKey(kind)}; }
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Keys kLeft = K(KeyKind::Left), kRight = K(KeyKind::Right), kIns = K(KeyKind::Insert), kHome = K(KeyKind::Home),
           kEnd = K(KeyKind::End), kBs = K(KeyKind::Backspace), kDel = K(KeyKind::Delete), kEsc = K(KeyKind::Erase),
           kTab = K(KeyKind::Tab), kWordL = K(KeyKind::WordLeft), kWordR = K(KeyKind::WordRight),
           kEnter = K(KeyKind::Enter), kBreak = K(KeyKind::Break), kKeyLine = K(KeyKind::KeyLine);

struct Editing {
  explicit Editing(OutputMode mode = OutputMode::ScreenMode, bool console_input = true, ScreenSize size = {})
      : screen(size),
        streams("", console_input, mode == OutputMode::ScreenMode),
        model(screen),
        out(mode, streams, model),
        editor(out, keyboard, console_input) {}

  // Each key typed on its own, the editor catching up in between.
  void TypeEach(const Keys& keys) {
    for (const Key& key : keys) keyboard.type({key});
  }
  // The keys typed ahead, all waiting together.
  void TypeAhead(const Keys& keys) { keyboard.type(keys); }

  std::string Edit() { return editor.EditLine(endings::Site::InputA); }
  // Runs EditLine expecting the run to end; returns how.
  std::optional<endings::RunEnding> EditEnding() {
    try {
      Edit();
    } catch (const endings::RunEnding& ending) {
      return ending;
    }
    return std::nullopt;
  }
  std::string Row(int row) const { return screen.mem.row_trimmed(row); }

  RecordingScreen screen;
  doubles::MemoryStreams streams;
  doubles::MemoryKeyboard keyboard;
  ScreenModel model;
  Output out;
  LineEditor editor;
};

TEST(LineEditor, KeyScripts) {
  const struct {
    const char* name;
    Keys keys;
    std::string line;
  } cases[] = {
      {"typed", T("123"), "123"},
      {"overwrite", T("1234") + kLeft + kLeft + T("9"), "1294"},
      {"insert", T("1234") + kLeft + kLeft + kIns + T("9"), "12934"},
      {"left ends insert", T("1234") + kLeft + kIns + kLeft + T("9"), "1294"},
      {"home ends insert", T("1234") + kIns + T("9") + kHome + T("8"), "82349"},
      {"insert twice", T("1234") + kHome + kIns + kIns + T("9"), "9234"},
      {"insert kept by backspace", T("1234") + kIns + kLeft + kIns + kBs + T("xy"), "12xy4"},
      {"backspace", T("123") + kLeft + kBs, "13"},
      {"backspace at 0", T("123") + kHome + kBs, "23"},
      {"backspace empty", kBs + T("1"), "1"},
      {"delete", T("123") + kHome + kDel, "23"},
      {"delete at end", T("123") + kDel, "123"},
      {"right at end", T("12") + kRight, "12 "},
      {"right inside", T("12") + kHome + kRight + T("x"), "1x"},
      {"escape", T("12.5") + kEsc, ""},
      {"escape then type", T("12.5") + kEsc + T("7"), "7"},
      {"erase to end", T("12345") + kLeft + kLeft + kLeft + K(KeyKind::EraseToEnd), "12"},
      {"end", T("12345") + kHome + kEnd + T("6"), "123456"},
      {"word left once", T("AB CD") + kWordL + T("x"), "AB xD"},
      {"word left twice", T("AB CD") + kWordL + kWordL + T("x"), "xB CD"},
      {"word right once", T("AB CD") + kHome + kWordR + T("x"), "AB xD"},
      {"word right twice", T("AB CD") + kHome + kWordR + kWordR + T("x"), "AB CDx"},
      {"word separators", T("a1.,;b2") + kWordL + T("x"), "a1.,;x2"},
      {"tab at 3", T("abc") + kTab + T("x"), "abc     x"},
      {"tab at 8", T("abcdefgh") + kTab + T("x"), "abcdefgh        x"},
      {"tab inserting", T("abcd") + kHome + kIns + kTab, "        abcd"},
      {"tab overwriting", T("abcdefghij") + kHome + kTab, "        ij"},
      {"function key", T("1") + K(KeyKind::Function) + T("2"), "12"},
      {"ctrl-j ends insert", T("12") + kHome + kIns + K(KeyKind::CtrlJ) + T("9"), "92"},
      {"ignored", T("1") + K(KeyKind::Ignored) + T("2"), "12"},
      {"control codes as characters", T("\x01\x1a\x7f\xff"), "\x01\x1a\x7f\xff"},
      {"codes 0 and 253 are no characters", T("1\xfd") + Keys{platform::CharacterKey(0)} + T("2"), "12"},
  };
  for (const auto& c : cases) {
    for (bool ahead : {false, true}) {
      Editing e;
      if (ahead) {
        e.TypeAhead(c.keys + kEnter);
      } else {
        e.TypeEach(c.keys + kEnter);
      }
      EXPECT_EQ(e.Edit(), c.line) << c.name << (ahead ? " (typed ahead)" : "");
      EXPECT_EQ(e.Row(1), c.line.substr(0, c.line.find_last_not_of(' ') + 1)) << c.name;
      EXPECT_EQ(e.screen.mem.bells(), 0) << c.name;
    }
  }
}

// Tab stops count positions in the answer, not screen columns: after the 4 columns of "A=? "
// a Tab at answer position 3 places 5 blanks (a stop by columns would place 1), and one at
// position 0 places 8 (by columns 4), on the screen as in the line.
TEST(LineEditor, TabStopsCountAnswerPositionsNotColumns) {
  const struct {
    Keys keys;
    std::string line;
  } cases[] = {
      {T("abc") + kTab + T("x"), "abc     x"},
      {kTab + T("x"), "        x"},
      {T("abcdefghi") + kTab + T("x"), "abcdefghi       x"},
  };
  for (const auto& c : cases) {
    Editing e;
    e.out.WriteText("A=? ");
    e.TypeEach(c.keys + kEnter);
    EXPECT_EQ(e.Edit(), c.line);
    EXPECT_EQ(e.Row(1), "A=? " + c.line);
  }
}

TEST(LineEditor, AnswerAfterThePromptAndOutputPositionAtEnter) {
  Editing e;
  e.out.WriteText("A=? ");
  e.TypeEach(T("123") + kEnter);
  EXPECT_EQ(e.Edit(), "123");
  EXPECT_EQ(e.Row(1), "A=? 123");
  EXPECT_EQ(e.model.position(), (ScreenPosition{1, 8, false}));
  // The cursor was shown after the 3 before Enter, and is hidden again now.
  EXPECT_EQ(e.screen.shown.back(), (RecordingScreen::Shown{1, 8, CursorShape::Underline}));
  EXPECT_FALSE(e.screen.mem.cursor_visible());
  // Enter with the cursor inside a one-line answer: the position is the cursor's.
  e.model.set_position({3, 1, false});
  e.TypeEach(T("456") + kHome + kEnter);
  EXPECT_EQ(e.Edit(), "456");
  EXPECT_EQ(e.model.position(), (ScreenPosition{3, 1, false}));
}

TEST(LineEditor, EscapeBlanksTheOldText) {
  Editing e;
  e.out.WriteText("A=? ");
  e.model.PutAt(1, 12, 'Z');  // beyond the answer: not the editor's to blank
  e.TypeEach(T("12.5") + kEsc + T("7") + kEnter);
  EXPECT_EQ(e.Edit(), "7");
  EXPECT_EQ(e.Row(1), "A=? 7      Z");
}

TEST(LineEditor, CursorShapeFollowsInsertMode) {
  Editing e;
  e.TypeEach(T("1") + kIns + T("2") + kLeft + kEnter);
  EXPECT_EQ(e.Edit(), "12");
  using S = RecordingScreen::Shown;
  const std::vector<S> expected = {
      {1, 2, CursorShape::Underline},  // after "1"
      {1, 2, CursorShape::LowerHalf},  // after Insert
      {1, 3, CursorShape::LowerHalf},  // after "2"
      {1, 2, CursorShape::Underline},  // Left ends insert mode
  };
  EXPECT_EQ(e.screen.shown, expected);
}

TEST(LineEditor, TypedAheadKeysArePlacedAsOneGroup) {
  Editing e;
  e.TypeEach(T("abcdefgh") + kHome + kIns);
  e.TypeAhead(T("123") + kEnter);
  // The first key was waiting from the start; then one wait after each of the 8 characters,
  // Home and Insert.
  const int shows_before_burst = 10;
  EXPECT_EQ(e.Edit(), "123abcdefgh");
  // One group: the 11 cells from the cursor on written once, not once per key.
  EXPECT_EQ(e.screen.puts, 8 + 11);
  // No cursor while keys were waiting.
  EXPECT_EQ(static_cast<int>(e.screen.shown.size()), shows_before_burst);
}

TEST(LineEditor, MaximumLength) {
  const std::string full(255, '7');
  {  // 255 characters fit; the 256th is refused with the bell.
    Editing e;
    e.TypeAhead(T(full));
    e.TypeEach(T("8") + kEnter);
    EXPECT_EQ(e.Edit(), full);
    EXPECT_EQ(e.screen.mem.bells(), 1);
  }
  {  // A group is refused whole: with 250 typed, 6 more in insert mode do not fit, 5 do.
    Editing e;
    e.TypeAhead(T(full.substr(0, 250)));
    e.TypeEach(kHome + kIns);
    e.TypeAhead(T("123456"));
    e.TypeAhead(T("12345") + kEnter);
    const std::string line = e.Edit();
    EXPECT_EQ(line, "12345" + full.substr(0, 250));
    EXPECT_EQ(e.screen.mem.bells(), 1);
  }
  {  // Overwriting inside the line does not grow it, so it is not refused.
    Editing e;
    e.TypeAhead(T(full));
    e.TypeEach(kHome + T("1") + kEnd + kLeft + kTab + kEnter);
    EXPECT_EQ(e.Edit(), "1" + full.substr(1, 253) + "7");
    EXPECT_EQ(e.screen.mem.bells(), 1);  // the Tab at the end would grow it: refused
  }
}

TEST(LineEditor, RedirectedLineOf300Characters) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  Editing e(OutputMode::ScreenMode, /*console_input=*/false);
  e.keyboard.type_bytes(typed + "\r");
  const std::string line = e.Edit();
  // Characters 1..240 (15 groups of 16), then 289..300 placed by the carriage return; the three
  // groups 241..288 did not fit and were refused whole, one bell each.
  EXPECT_EQ(line, typed.substr(0, 240) + typed.substr(288));
  EXPECT_EQ(line.size(), 252u);
  EXPECT_EQ(e.screen.mem.bells(), 3);
}

TEST(LineEditor, BellKeysAndFunctionKeys) {
  Editing e;
  e.TypeEach(T("1") + K(KeyKind::Bell) + K(KeyKind::Function) + T("2"));
  e.keyboard.type_bytes("\a\x0c\x1e\x1f\r");  // Ctrl+G, Ctrl+L, Ctrl+6, Ctrl+minus
  EXPECT_EQ(e.Edit(), "12");
  EXPECT_EQ(e.screen.mem.bells(), 5);
}

TEST(LineEditor, KeyLineIsTheConsolesAndLeavesTheAnswerAlone) {
  Editing e;
  e.out.WriteText("A=? ");
  e.TypeEach(T("12") + kKeyLine + T("3") + kEnter);
  EXPECT_EQ(e.Edit(), "123");
  EXPECT_EQ(e.Row(25), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(e.Row(1), "A=? 123");
  EXPECT_TRUE(e.editor.key_line_shown());
  // Kept from one answer to the next; Ctrl+T again blanks the line.
  e.model.set_position({2, 1, false});
  e.TypeEach(kKeyLine + kEnter);
  EXPECT_EQ(e.Edit(), "");
  EXPECT_EQ(e.Row(25), "");
  EXPECT_FALSE(e.editor.key_line_shown());
}

TEST(LineEditor, PromptEndingInTheLastColumn) {
  Editing e;
  e.out.WriteText(std::string(80, 'p'));
  e.TypeEach(T("12") + kEnter);
  EXPECT_EQ(e.Edit(), "12");
  EXPECT_EQ(e.Row(1), std::string(80, 'p'));
  EXPECT_EQ(e.Row(2), "12");
}

TEST(LineEditor, WrapsAndMovesBackToTheLineAbove) {
  Editing e;
  e.out.WriteText(std::string(78, 'p'));
  e.TypeEach(T("abcd") + kLeft + kLeft + kLeft + T("X") + kEnter);
  EXPECT_EQ(e.Edit(), "aXcd");
  EXPECT_EQ(e.Row(1), std::string(78, 'p') + "aX");
  EXPECT_EQ(e.Row(2), "cd");
  using S = RecordingScreen::Shown;
  const std::vector<S> expected = {
      {1, 80, CursorShape::Underline}, {2, 1, CursorShape::Underline}, {2, 2, CursorShape::Underline},
      {2, 3, CursorShape::Underline},  {2, 2, CursorShape::Underline}, {2, 1, CursorShape::Underline},
      {1, 80, CursorShape::Underline}, {2, 1, CursorShape::Underline},
  };
  EXPECT_EQ(e.screen.shown, expected);
}

TEST(LineEditor, AnswerFillingTheLastColumnEndsInTheLineFullState) {
  Editing e;
  e.out.WriteText(std::string(76, 'p'));
  e.TypeEach(T("abcd") + kEnter);
  EXPECT_EQ(e.Edit(), "abcd");
  EXPECT_EQ(e.screen.shown.back(), (RecordingScreen::Shown{2, 1, CursorShape::Underline}));
  EXPECT_EQ(e.model.position(), (ScreenPosition{1, 80, true}));
  e.out.EndLine();  // the line end after the answer leaves no empty line
  EXPECT_EQ(e.model.position(), (ScreenPosition{2, 1, false}));
}

TEST(LineEditor, ScrollsTheTextAreaAtItsBottom) {
  Editing e;
  e.model.set_position({24, 1, false});
  e.out.WriteText(std::string(75, 'p'));
  e.TypeEach(T("0123456789") + kHome + kEnter);
  EXPECT_EQ(e.Edit(), "0123456789");
  EXPECT_EQ(e.Row(23), std::string(75, 'p') + "01234");
  EXPECT_EQ(e.Row(24), "56789");
  EXPECT_EQ(e.Row(25), "");
  EXPECT_EQ(e.screen.last_line_puts, 0);
  // Enter with the cursor on the answer's first line: the output goes on after the answer.
  EXPECT_EQ(e.model.position(), (ScreenPosition{24, 6, false}));
}

TEST(LineEditor, BreakLeavesThePositionAtTheCursor) {
  {
    Editing e;
    e.out.WriteText("A=? ");
    e.TypeEach(T("1234") + kLeft + kLeft + kBreak);
    const auto ending = e.EditEnding();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->kind, endings::EndKind::Break);
    EXPECT_EQ(e.model.position(), (ScreenPosition{1, 7, false}));  // over the "3"
    EXPECT_EQ(e.streams.output(), "");
  }
  {  // The typed-ahead characters before the break are placed first.
    Editing e;
    e.TypeAhead(T("12") + kBreak);
    ASSERT_TRUE(e.EditEnding());
    EXPECT_EQ(e.Row(1), "12");
    EXPECT_EQ(e.model.position(), (ScreenPosition{1, 3, false}));
  }
  {  // StreamMode with the console as input: the rest of the answer goes to the stream first, and
     // the screen, which holds only the echo, has its position after the answer.
    Editing e(OutputMode::StreamMode, true);
    e.out.WriteText("A=? ");
    e.TypeEach(T("1234") + kLeft + kLeft + kBreak);
    ASSERT_TRUE(e.EditEnding());
    EXPECT_EQ(e.streams.output(), "A=? 34");
    EXPECT_EQ(e.model.position(), (ScreenPosition{1, 5, false}));
  }
}

TEST(LineEditor, EndOfInputRaises62AtTheSite) {
  {
    Editing e(OutputMode::ScreenMode, false);
    e.out.WriteText("A=? ");
    e.keyboard.type_bytes("1\n2\n");  // line feeds do not end an answer
    const auto ending = e.EditEnding();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->kind, endings::EndKind::Error);
    EXPECT_EQ(ending->number, endings::kInputPastEnd);
    EXPECT_EQ(ending->site, endings::Site::InputA);
    EXPECT_EQ(e.Row(1), "A=? 12");
    EXPECT_EQ(e.model.position(), (ScreenPosition{1, 7, false}));
  }
  {  // Redirected bytes always count as waiting, so the last group is still pending when the
     // input ends. The end is no key: a group that would not fit (8 characters after 248) is
     // dropped, not refused, so no bell rings.
    RecordingScreen screen({});
    doubles::MemoryStreams streams(std::string(240, '0') + "\t12345678", false, true);
    platform::StreamKeyboard keyboard(streams);
    ScreenModel model(screen);
    Output out(OutputMode::ScreenMode, streams, model);
    LineEditor editor(out, keyboard, false);
    std::optional<endings::RunEnding> ending;
    try {
      editor.EditLine(endings::Site::InputA);
    } catch (const endings::RunEnding& e) {
      ending = e;
    }
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->number, endings::kInputPastEnd);
    EXPECT_EQ(screen.mem.bells(), 0);
    EXPECT_EQ(screen.mem.row_trimmed(3), std::string(80, '0'));
    EXPECT_EQ(screen.mem.row_trimmed(4), "");  // the 8 blanks of the Tab, and nothing after them
  }
  {  // Nothing at all: the error at once.
    Editing e(OutputMode::StreamMode, false);
    const auto ending = e.EditEnding();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->number, endings::kInputPastEnd);
    EXPECT_EQ(e.streams.output(), "");
  }
}

TEST(LineEditor, StreamModeEcho) {
  {  // Console input: on the screen at its own cursor while typed, to the stream at Enter.
    Editing e(OutputMode::StreamMode, true);
    e.model.set_position({3, 1, false});
    e.out.WriteText("A=? ");
    e.TypeEach(T("12") + K(KeyKind::Bell) + T("3") + kEnter);
    EXPECT_EQ(e.Edit(), "123");
    EXPECT_EQ(e.Row(3), "123");
    EXPECT_EQ(e.streams.output(), "A=? \a123");
    EXPECT_EQ(e.out.ConsoleColumn(), 7);
    EXPECT_EQ(e.model.position(), (ScreenPosition{3, 4, false}));
    EXPECT_EQ(e.screen.mem.bells(), 0);
  }
  {  // Redirected input: nothing shown, the answer to the stream at Enter.
    Editing e(OutputMode::StreamMode, false);
    e.out.WriteText("A=? ");
    e.keyboard.type_bytes(
        "12\a"
        "3\r");
    EXPECT_EQ(e.Edit(), "123");
    EXPECT_EQ(e.streams.output(), "A=? \a123");
    EXPECT_EQ(e.out.ConsoleColumn(), 7);
    EXPECT_EQ(e.screen.puts, 0);
    EXPECT_TRUE(e.screen.shown.empty());
  }
  {  // ScreenMode shows a redirected answer too and writes nothing to the stream.
    Editing e(OutputMode::ScreenMode, false);
    e.keyboard.type_bytes("1\t2\r");
    EXPECT_EQ(e.Edit(), "1       2");
    EXPECT_EQ(e.Row(1), "1       2");
    EXPECT_EQ(e.streams.output(), "");
  }
}

TEST(LineEditor, ResizeTakesEffectAtTheNextOperation) {
  Editing e;
  e.screen.mem.resize({25, 40});
  e.out.WriteText(std::string(50, 'p'));
  e.TypeEach(T("abcdefghijklmnopqrstuvwxyz0123") + kEnter);
  EXPECT_EQ(e.Edit(), "abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(e.Row(1), std::string(40, 'p'));
  EXPECT_EQ(e.Row(2), std::string(10, 'p') + "abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(e.model.position(), (ScreenPosition{2, 40, true}));
}

TEST(LineEditor, ResizeMovesTheKeyLineToTheNewLastLine) {
  Editing e;
  e.TypeEach(kKeyLine + kEnter);
  e.Edit();
  e.screen.mem.resize({20, 80});
  e.model.set_position({5, 1, false});
  e.TypeEach(T("1") + kEnter);
  EXPECT_EQ(e.Edit(), "1");
  EXPECT_EQ(e.Row(20), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(e.model.text_bottom(), 19);
}

// A keyboard whose script also resizes the screen: the resize is followed by the ScreenChanged
// a terminal keyboard reports, each step typed on its own (nothing waiting).
class ResizingKeyboard final : public platform::Keyboard {
 public:
  struct Step {
    std::optional<Key> key;
    ScreenSize size{};
  };
  ResizingKeyboard(doubles::MemoryScreen& screen, std::vector<Step> steps)
      : screen_(screen), steps_(std::move(steps)) {}
  std::optional<Key> next_key() override {
    if (next_ == steps_.size()) return std::nullopt;
    const Step& step = steps_[next_++];
    if (step.key) return step.key;
    screen_.resize(step.size);
    return platform::PlainKey(KeyKind::ScreenChanged);
  }
  bool key_waiting() override { return false; }
  void discard_typeahead() override {}
  void wait_for_key() override {}

 private:
  doubles::MemoryScreen& screen_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// A resize while the answer is edited: at a new width the answer is laid out again at once, and
// back at the first size the screen is the first one again, also after the answer changed in
// between (no cell of the narrow layout, nor of the old wide one, is left over).
TEST(LineEditor, ScreenChangedLaysTheAnswerOutAgain) {
  RecordingScreen screen({25, 80});
  doubles::MemoryStreams streams("", true, true);
  ScreenModel model(screen);
  Output out(OutputMode::ScreenMode, streams, model);
  out.WriteText("B=? ");
  std::vector<ResizingKeyboard::Step> steps;
  for (char c : std::string(60, '7')) steps.push_back({platform::CharacterKey(static_cast<std::uint8_t>(c)), {}});
  steps.push_back({std::nullopt, {10, 40}});
  for (int i = 0; i < 10; ++i) steps.push_back({platform::PlainKey(KeyKind::Backspace), {}});
  steps.push_back({std::nullopt, {25, 80}});
  steps.push_back({platform::PlainKey(KeyKind::Enter), {}});
  ResizingKeyboard keyboard(screen.mem, steps);
  LineEditor editor(out, keyboard, true);
  // Watch the screen at the two resizes through the cursor shown after each.
  EXPECT_EQ(editor.EditLine(endings::Site::InputB), std::string(50, '7'));
  const auto shown_at = [&](int row, int col) {
    return std::find(screen.shown.begin(), screen.shown.end(),
                     RecordingScreen::Shown{row, col, CursorShape::Underline}) != screen.shown.end();
  };
  EXPECT_TRUE(shown_at(2, 25)) << "after the answer laid out at 40 columns";
  EXPECT_TRUE(shown_at(1, 55)) << "back at 80 columns";
  EXPECT_EQ(screen.mem.row_trimmed(1), "B=? " + std::string(50, '7'));
  EXPECT_EQ(screen.mem.row_trimmed(2), "");
  EXPECT_EQ(model.position(), (ScreenPosition{1, 55, false}));
}

}  // namespace
}  // namespace torvek::console
