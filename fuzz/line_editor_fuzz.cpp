// Fuzzes the line editor with arbitrary key streams on screens of arbitrary size.
//
// The input is decoded into a screen size, an output mode, an input kind and batches of keys of
// every kind; EditLine is then called again and again (a prompt of varying length first, a line
// end after) until the keys run out. After every call these must hold:
//   - the answer is 0..255 characters with codes 1..255;
//   - the screen cells of the answer hold the answer (where it is drawn and on screen);
//   - nothing is ever written on the last screen line but the function-key line, and the TextArea
//     alone scrolls;
//   - the cursor is only ever shown inside the TextArea, within LineWidth, within the answer
//     (at most one position past its end);
//   - in StreamMode the stream ends with the answer, and with redirected input nothing is drawn;
//   - resizes in the middle of an answer (KeyKind::ScreenChanged) keep all of the above but the
//     cells of that answer, which are laid out again at the new size.
//   - each key does to the answer, the cursor and the insert mode what a small model of the
//     editor says (EditorModel: the pending group of up to 16 placed when nothing is waiting or
//     another key comes, insert and overwrite, the 255 limit refusing a group whole with one bell,
//     Backspace, Delete, the moves and word moves, Home, End, Ctrl+End, Escape, Tab stops, Right at
//     the end typing a blank, the keys that ring): at every wait the cursor stands on the model's
//     position in the model's shape, the answer's cells hold the model's line and blanks where a
//     longer line was, the bells rung are the model's (on the screen, or as bytes 7 in the
//     stream), and EditLine returns the model's line, breaks or ends where the model does.
// The break and the end of the input end EditLine with a endings::RunEnding, which is expected.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "doubles/memory.hpp"
#include "line_editor_model.hpp"

namespace {

using namespace torvek;
using fuzz_model::EditorModel;
using platform::Key;
using platform::KeyKind;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "line_editor_fuzz invariant broken: %s\n", what);
  std::abort();
}
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The screen, watched: the last line may only show the function-key line, the scrolls stay
// above it, and the cursor is shown only where `cursor_ok` allows.
class WatchedScreen final : public platform::Screen {
 public:
  explicit WatchedScreen(platform::ScreenSize size) : mem(size) {}

  platform::ScreenSize size() override { return mem.size(); }
  void put(int row, int col, std::uint8_t code) override {
    if (row < mem.size().rows) ++text_puts;
    mem.put(row, col, code);
  }
  void set_last_line(std::string_view codes) override {
    // Cell j of 8 columns starts with the number j; everything else is blank.
    const auto size = mem.size();
    const int width = size.cols >= 80 ? 80 : size.cols >= 40 ? 40 : size.cols;
    std::string shown(static_cast<std::size_t>(width / 8) * 8, ' ');
    for (int j = 1; j <= width / 8; ++j) {
      const std::string number = std::to_string(j);
      shown.replace(static_cast<std::size_t>((j - 1) * 8), number.size(), number);
    }
    Check(codes.empty() || codes == shown, "a last line that is not the function-key line");
    mem.set_last_line(codes);
  }
  int shift_rows(int n) override {
    const int moved = mem.shift_rows(n);
    shifted += moved;
    return moved;
  }
  void clear() override { mem.clear(); }
  void scroll_up(int top, int bottom) override {
    Check(top == 1 && bottom <= mem.size().rows - 1, "a scroll reaching the last line");
    ++scrolls;
    mem.scroll_up(top, bottom);
  }
  void show_cursor(int row, int col, platform::CursorShape shape) override {
    if (cursor_check_fn != nullptr) {
      Check(row >= 1 && row <= text_bottom && col >= 1 && col <= line_width, "cursor outside the TextArea");
      Check(cursor_check_fn(cursor_check_ctx, row, col), "cursor outside the answer");
    }
    mem.show_cursor(row, col, shape);
  }
  void hide_cursor() override { mem.hide_cursor(); }
  void bell() override { mem.bell(); }
  void flush() override {}
  void finish(int row, int col) override { mem.finish(row, col); }

  doubles::MemoryScreen mem;
  int text_puts = 0;
  int scrolls = 0;
  int shifted = 0;  // rows moved up by shift_rows (negative: down)
  int text_bottom = 0;
  int line_width = 0;
  // Set while an EditLine runs on a screen big enough to hold a whole answer.
  bool (*cursor_check_fn)(void*, int, int) = nullptr;
  void* cursor_check_ctx = nullptr;
};

// The scripted keys, with a screen that changes size where the script has KeyKind::ScreenChanged
// (as a terminal keyboard reports a resize during a wait).
class ResizingKeyboard final : public platform::Keyboard {
 public:
  ResizingKeyboard(doubles::MemoryKeyboard& keys, WatchedScreen& screen, std::uint32_t seed)
      : keys_(keys), screen_(screen), rng_(seed | 1) {}

  std::optional<Key> next_key() override {
    // The editor found nothing waiting, placed its group and shows the cursor: the model's state
    // is the editor's now.
    if (std::exchange(waiting_, false) && at_wait) at_wait(model);
    std::optional<Key> key = keys_.next_key();
    if (!key) model.InputEnds();
    else model.Take(*key);
    if (key && key->kind == KeyKind::ScreenChanged) {
      rng_ = rng_ * 1103515245u + 12345u;
      const std::uint32_t r = rng_ >> 8;
      screen_.mem.resize({2 + static_cast<int>(r % 29), 1 + static_cast<int>((r / 29) % 140)});
      screen_.cursor_check_fn = nullptr;  // its geometry is that of the answer's start
      resized = true;
    }
    return key;
  }
  bool key_waiting() override {
    const bool waiting = keys_.key_waiting();
    if (!waiting) {
      model.Place();
      waiting_ = true;
    }
    return waiting;
  }
  void discard_typeahead() override { keys_.discard_typeahead(); }
  void wait_for_key() override { keys_.wait_for_key(); }

  bool resized = false;                             // since the flag was last cleared
  EditorModel model;                                // of the answer being typed
  std::function<void(const EditorModel&)> at_wait;  // the checks at each wait for a key

 private:
  bool waiting_ = false;  // key_waiting() said no: the next next_key() is a wait
  doubles::MemoryKeyboard& keys_;
  WatchedScreen& screen_;
  std::uint32_t rng_;
};

// Decodes the fuzz bytes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t next() { return done() ? 0 : data_[pos_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One key from the stream: mostly characters, every kind reachable, 0xF0 and up end a batch.
// Returns false for a batch boundary.
bool DecodeKey(Reader& in, Key& key) {
  const std::uint8_t t = in.next();
  if (t >= 0xF0) return false;
  if (t < 0xA0) {
    // Codes 0 and 253 too, which no keyboard sends as characters: the editor must ignore them.
    key = platform::CharacterKey(t < 0x60 ? static_cast<std::uint8_t>(t + 0x20) : in.next());
    return true;
  }
  constexpr int kKinds = static_cast<int>(KeyKind::ScreenChanged) + 1;
  const auto kind = static_cast<KeyKind>((t - 0xA0) % kKinds);
  if (kind == KeyKind::Character) {
    key = platform::CharacterKey(static_cast<std::uint8_t>('0' + (t & 7)));
  } else if (kind == KeyKind::Function) {
    key = Key{kind, static_cast<std::uint8_t>(1 + in.next() % 12)};
  } else {
    key = platform::PlainKey(kind);
  }
  return true;
}

struct Geometry {
  int start_row, start_col, width;
  // The screen cell of line position `i`.
  void Cell(std::size_t i, int& row, int& col) const {
    const long linear = static_cast<long>(start_col - 1) + static_cast<long>(i);
    row = start_row + static_cast<int>(linear / width);
    col = static_cast<int>(linear % width) + 1;
  }
};

struct CursorContext {
  Geometry geometry;
  WatchedScreen* screen;
  int scrolls_at_start;
  int shifted_at_start;
};

bool CursorInAnswer(void* ctx, int row, int col) {
  const auto& c = *static_cast<CursorContext*>(ctx);
  // The answer's start moves up with every scroll (and with the rows shifted); the cursor stands
  // on some position 0..255.
  Geometry g = c.geometry;
  g.start_row -= (c.screen->scrolls - c.scrolls_at_start) + (c.screen->shifted - c.shifted_at_start);
  const long offset = static_cast<long>(row - g.start_row) * g.width + (col - g.start_col);
  return offset >= 0 && offset <= static_cast<long>(console::kMaxAnswerLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const int rows = 2 + in.next() % 29;
  const int cols = 1 + in.next() % 140;
  const std::uint8_t flags = in.next();
  const auto mode = (flags & 1) ? console::OutputMode::StreamMode : console::OutputMode::ScreenMode;
  const bool console_input = (flags & 2) != 0;
  std::uint32_t rng = in.next() * 2654435761u + 1;  // prompt lengths and resizes between answers
  auto random = [&rng](std::uint32_t n) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 16) % n;
  };

  WatchedScreen screen({rows, cols});
  doubles::MemoryStreams streams("", console_input, mode == console::OutputMode::ScreenMode);
  doubles::MemoryKeyboard keyboard;
  keyboard.set_input_ends(true);
  console::ScreenModel model(screen);
  console::Output out(mode, streams, model);
  ResizingKeyboard resizing(keyboard, screen, rng);
  console::LineEditor editor(out, resizing, console_input);

  std::vector<Key> batch;
  while (!in.done()) {
    Key key;
    if (DecodeKey(in, key)) {
      batch.push_back(key);
    } else {
      keyboard.type(std::move(batch));
      batch.clear();
    }
  }
  keyboard.type(std::move(batch));

  const bool drawn = mode == console::OutputMode::ScreenMode || console_input;
  for (int answers = 0; answers < 1000; ++answers) {
    if (flags & 4 && random(4) == 0)
      screen.mem.resize({2 + static_cast<int>(random(29)), 1 + static_cast<int>(random(140))});
    out.WriteText(std::string(random(100), 'p'));

    // Where the answer starts, as the editor will see it.
    model.RefreshSize();
    int width = model.line_width();
    int bottom = model.text_bottom();
    console::ScreenPosition p = model.position();
    Geometry g{p.full ? p.row + 1 : p.row, p.full ? 1 : p.col, width};
    const int scrolls_before = screen.scrolls;
    const int shifted_before = screen.shifted;
    const int text_puts_before = screen.text_puts;
    // A whole answer (and the cursor after it) fits on the TextArea: nothing of it scrolls away.
    bool fits = (width - 1 + static_cast<int>(console::kMaxAnswerLength)) / width + 1 <= bottom;
    CursorContext ctx{g, &screen, scrolls_before, shifted_before};
    screen.text_bottom = bottom;
    screen.line_width = width;
    if (drawn && fits) {
      screen.cursor_check_fn = &CursorInAnswer;
      screen.cursor_check_ctx = &ctx;
    }

    resizing.resized = false;
    resizing.model = EditorModel{};
    const int bells_before = screen.mem.bells();
    const std::size_t stream_before = streams.output().size();
    // In StreamMode the bells are bytes 7 in the stream, and what the editor sends at its end
    // (`then`) follows them.
    auto bells_match = [&](const EditorModel& m, std::string_view then = {}) {
      if (mode == console::OutputMode::ScreenMode) return screen.mem.bells() - bells_before == m.bells;
      return streams.output().substr(stream_before) ==
             std::string(static_cast<std::size_t>(m.bells), '\a') + std::string(then);
    };
    resizing.at_wait = [&](const EditorModel& m) {
      Check(bells_match(m), "the bells rung are not the model's");
      if (!drawn) return;
      Check(screen.mem.cursor_visible(), "no cursor while a key is awaited");
      Check(screen.mem.cursor_shape() ==
                (m.insert ? platform::CursorShape::LowerHalf : platform::CursorShape::Underline),
            "the cursor's shape is not the model's insert mode");
      if (!fits || resizing.resized) return;
      Geometry now = g;
      now.start_row -= (screen.scrolls - scrolls_before) + (screen.shifted - shifted_before);
      int row, col;
      now.Cell(m.cursor, row, col);
      Check(screen.mem.cursor_row() == row && screen.mem.cursor_col() == col,
            "the cursor is not at the model's position");
      for (std::size_t i = 0; i < m.longest; ++i) {
        now.Cell(i, row, col);
        if (row < 1) continue;
        const std::uint8_t cell = screen.mem.cell(row, col);
        if (i < m.line.size())
          Check(cell == static_cast<std::uint8_t>(m.line[i]), "a cell of the answer is not the model's");
        else Check(cell == ' ' || cell == 0, "a cell after the answer's end not blanked");
      }
    };
    std::string line;
    bool ended = false;
    bool input_over = false;
    try {
      line = editor.EditLine(endings::Site::InputA);
    } catch (const endings::RunEnding& ending) {
      ended = true;
      if (ending.kind == endings::EndKind::Error) {
        Check(ending.number == endings::kInputPastEnd && ending.site == endings::Site::InputA, "an unexpected error");
        input_over = true;
      } else {
        Check(ending.kind == endings::EndKind::Break, "an unexpected end");
      }
    }
    screen.cursor_check_fn = nullptr;
    resizing.at_wait = nullptr;
    const EditorModel& model_after = resizing.model;
    // The stream gets the answer at Enter, and the rest of it from the cursor at a break with the
    // console as input.
    std::string_view sent_at_end;
    if (model_after.end == EditorModel::End::Enter) sent_at_end = model_after.line;
    if (model_after.end == EditorModel::End::Break && console_input)
      sent_at_end = std::string_view(model_after.line).substr(model_after.cursor);
    Check(bells_match(model_after, sent_at_end), "the bells rung (and the answer sent) are not the model's");
    if (!ended) {
      Check(model_after.end == EditorModel::End::Enter, "EditLine returned before the model's Enter");
      Check(line == model_after.line, "the answer returned is not the model's line");
    } else if (input_over) {
      Check(model_after.end == EditorModel::End::None, "the input ended after the model's Enter or break");
    } else {
      Check(model_after.end == EditorModel::End::Break, "a break the model did not see");
    }
    // A resize during the answer laid it out again: the checks take the sizes it ended with, and
    // where its cells are is the editor's own business then.
    const bool relaid = resizing.resized;
    if (relaid) {
      width = model.line_width();
      bottom = model.text_bottom();
      fits = (width - 1 + static_cast<int>(console::kMaxAnswerLength)) / width + 1 <= bottom;
    }

    const console::ScreenPosition after = model.position();
    if (drawn) {
      Check(after.row <= bottom && after.col >= 1 && after.col <= width, "output position outside the TextArea");
      if (fits) Check(after.row >= 1, "output position above the screen");
    } else {
      Check(screen.text_puts == text_puts_before, "drawing with redirected input in StreamMode");
    }

    if (!ended) {
      Check(line.size() <= console::kMaxAnswerLength, "answer longer than 255");
      for (char c : line) Check(c != 0, "code 0 in the answer");
      if (mode == console::OutputMode::StreamMode) {
        const std::string& sent = streams.output();
        Check(sent.size() >= line.size() && sent.compare(sent.size() - line.size(), line.size(), line) == 0,
              "the stream does not end with the answer");
      }
      if (drawn && !relaid) {
        g.start_row -= (screen.scrolls - scrolls_before) + (screen.shifted - shifted_before);
        for (std::size_t i = 0; i < line.size(); ++i) {
          int row, col;
          g.Cell(i, row, col);
          if (row < 1) continue;  // scrolled off a screen too small for the answer
          Check(row <= bottom, "answer below the TextArea");
          Check(screen.mem.cell(row, col) == static_cast<std::uint8_t>(line[i]), "screen cell differs from the answer");
        }
      }
    }
    // The last line is the function-key line, shown or blank.
    Check(screen.mem.row_trimmed(screen.mem.size().rows).empty() != editor.key_line_shown() || width < 8,
          "last line does not match the function-key line state");
    (void)ctx;
    if (input_over) break;
    out.EndLine();
  }
  return 0;
}
