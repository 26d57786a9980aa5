#include "console/line_editor.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.hpp"

namespace torvek::console {

namespace {

using platform::Key;
using platform::KeyKind;

constexpr std::uint8_t kBlank = 32;
constexpr std::size_t kTabStop = 8;

// Words are runs of letters and digits; every other code separates them.
bool IsWordCharacter(std::uint8_t code) {
  return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
}

// The state of one EditLine call. Nothing of it outlives the call but the screen and the output
// position (and the function-key line, which the LineEditor keeps).
struct EditState {
  std::string line;        // the AnswerLine: 0..255 characters, codes 1..255, never 0
  std::size_t cursor = 0;  // 0..line.size(); position i stands before character i
  bool insert = false;     // InsertMode: false overwrites, true inserts; false at the start
  std::string pending;     // characters typed but not yet placed, at most kMaxGroup of them
  int start_row = 1;       // screen cell of character 0: its row (moves up when the TextArea
  int start_col = 1;       //   scrolls under the answer; can leave the screen on tiny ones), col
  int raised = 0;          // rows the last layout after a screen change moved up for the answer
  bool echo = true;        // whether the line is drawn on the screen while it is built
};

struct Cell {
  int row;
  int col;
};

// What a key does to InsertMode before it acts.
enum class InsertRule : std::uint8_t {
  Kept,
  Off,       // the moves, the erasing keys, Enter, Ctrl+J and the break
  Switched,  // Insert
};

// Each key other than a character: its InsertMode rule and its action. An action returns true
// when editing ends (Enter).
class AnswerEdit;
struct KeyRule {
  InsertRule insert;
  bool (AnswerEdit::*act)();
};

// One EditLine call: the state and the services it works with.
class AnswerEdit {
 public:
  AnswerEdit(Output& output, platform::Keyboard& keyboard, bool input_is_console)
      : output_(output), screen_(output.screen()), keyboard_(keyboard), input_is_console_(input_is_console) {}

  std::string Run(endings::Site site);

 private:
  // The screen cell of line position `offset`: the line runs on over following screen lines at
  // LineWidth, like written text. A position just past the last column is column 1 of the next
  // line, so moving back from column 1 lands in the last column of the line above.
  Cell CellOf(std::size_t offset) const { return CellOf(offset, screen_.line_width()); }
  Cell CellOf(std::size_t offset, int width) const {
    const long linear = static_cast<long>(s_.start_col - 1) + static_cast<long>(offset);
    return Cell{s_.start_row + static_cast<int>(linear / width), static_cast<int>(linear % width) + 1};
  }

  // Scrolls the TextArea until the cell of `offset` lies inside it; the answer moves up with it.
  // A cell above the top (a long answer scrolled it off a small screen, then got shorter) comes
  // back down with the rows kept there, as far as the answer's end stays on the TextArea.
  void Reach(std::size_t offset) {
    while (CellOf(offset).row > screen_.text_bottom()) {
      screen_.ScrollTextArea();
      --s_.start_row;
    }
    const int row = CellOf(offset).row;
    if (row < 1) {
      const int room = screen_.text_bottom() - CellOf(std::max(s_.line.size(), s_.cursor)).row;
      if (room > 0) s_.start_row -= screen_.ShiftRows(-std::min(room, 1 - row));
    }
  }

  // The output position that corresponds to line position `offset`. At the end of a line whose
  // last character filled the last column, this is the line-full state on that character's line,
  // exactly as WriteText would leave it; a line end then moves down one line only.
  ScreenPosition PositionAt(std::size_t offset) const {
    const int width = screen_.line_width();
    const long linear = static_cast<long>(s_.start_col - 1) + static_cast<long>(offset);
    if (offset == s_.line.size() && offset > 0 && linear % width == 0) {
      const Cell last = CellOf(offset - 1);
      return ScreenPosition{last.row, width, true};
    }
    const Cell cell = CellOf(offset);
    return ScreenPosition{cell.row, cell.col, false};
  }

  // Redraw after a change, from one buffer: the characters from the first changed position
  // `from` to the end of the line, then blanks over what the line lost (it was `old_length`
  // long), then the cursor's line brought into view.
  void Redraw(std::size_t from, std::size_t old_length) {
    if (!s_.echo) return;
    assert(from <= s_.line.size());
    std::string image = s_.line.substr(from);
    if (old_length > s_.line.size()) image.append(old_length - s_.line.size(), static_cast<char>(kBlank));
    screen_.HideCursor();
    const std::size_t kept = s_.line.size() - from;  // the characters; blanks after them
    for (std::size_t k = 0; k < image.size(); ++k) {
      // The blanks go where the lost characters were drawn: on the screen, or above its top
      // where the screen keeps them; nothing scrolls for them.
      if (k < kept) Reach(from + k);
      const Cell cell = CellOf(from + k);
      if (k < kept || cell.row <= screen_.text_bottom())
        screen_.PutAt(cell.row, cell.col, static_cast<std::uint8_t>(image[k]));
    }
    Reach(s_.cursor);
  }

  // Whether a group of k characters placed at the cursor keeps the line within
  // kMaxAnswerLength. Overwrite replaces characters from the cursor; only what runs past the end
  // makes the line grow.
  bool Fits(std::size_t k) const {
    const std::size_t length = s_.line.size();
    if (s_.insert) return length + k <= kMaxAnswerLength;
    const std::size_t grows = s_.cursor + k > length ? s_.cursor + k - length : 0;
    return grows == 0 || length + grows <= kMaxAnswerLength;
  }

  // Places a group of k characters at the cursor (typed characters, or the blanks of Tab and of
  // Right at the end). A group that would make the line longer than kMaxAnswerLength is refused
  // whole with one bell, even when part of it would have fitted.
  void PlaceGroup(std::string_view group) {
    const std::size_t k = group.size();
    const std::size_t length = s_.line.size();
    if (k == 0) return;
    if (!Fits(k)) return output_.Bell();
    if (s_.insert) {
      s_.line.insert(s_.cursor, group);
    } else {
      s_.line.replace(s_.cursor, std::min(k, length - s_.cursor), group);
    }
    const std::size_t from = s_.cursor;
    s_.cursor += k;
    Redraw(from, length);
  }

  void PlacePending() {
    if (s_.pending.empty()) return;
    const std::string group = std::move(s_.pending);
    s_.pending.clear();
    PlaceGroup(group);
  }

  void AddTyped(std::uint8_t code) {
    if (s_.pending.size() >= kMaxGroup) PlacePending();
    s_.pending.push_back(static_cast<char>(code));
  }

  void DeleteAt(std::size_t position) {
    const std::size_t old_length = s_.line.size();
    s_.line.erase(position, 1);
    Redraw(position, old_length);
  }

  void ShowCursor() {
    if (!s_.echo) return;
    Reach(s_.cursor);
    const Cell cell = CellOf(s_.cursor);
    screen_.ShowCursor(cell.row, cell.col,
                       s_.insert ? platform::CursorShape::LowerHalf : platform::CursorShape::Underline);
  }

  // The screen changed while a key was awaited: the sizes are read again (the rows may have
  // moved to keep the answer on the screen) and the answer is laid out again from its start at
  // the present LineWidth; its start keeps its cell (after a prompt wider than the window, the
  // answer goes on where the prompt's cells, cut off, would have wrapped). Its old cells are
  // blanked first, kept ones beyond the screen's edges included, and the rows the last layout
  // moved up for it come back down, so a return to the old size finds the screen as it was. An
  // answer whose start went above the top gets the rows back from there as far as its end stays
  // on the TextArea; one whose end lies below the TextArea at the new width moves the rows up
  // (not a scroll: the rows below are the ones the answer runs on over, and they stay), so that
  // the next layout can take them back.
  bool Relayout() {
    if (!s_.echo) {
      screen_.RefreshSize();
      return false;
    }
    const int old_width = screen_.line_width();
    for (std::size_t k = 0; k < s_.line.size(); ++k) {
      const Cell cell = CellOf(k, old_width);
      screen_.PutAt(cell.row, cell.col, kBlank);
    }
    s_.start_row -= screen_.ShiftRows(-s_.raised);
    s_.raised = 0;
    s_.start_row -= screen_.RefreshSize(s_.start_row);
    if (s_.start_row < 1) {
      const int room = screen_.text_bottom() - CellOf(std::max(s_.line.size(), s_.cursor)).row;
      if (room > 0) s_.start_row -= screen_.ShiftRows(-std::min(room, 1 - s_.start_row));
    }
    const int below = CellOf(std::max(s_.line.size(), s_.cursor)).row - screen_.text_bottom();
    if (below > 0) {
      s_.raised = screen_.ShiftRows(below);
      s_.start_row -= s_.raised;
    }
    Redraw(0, 0);
    Reach(s_.cursor);
    return false;
  }

  // Acts on one key other than a character (the pending group has been placed), as RuleOf says.
  // Returns true for Enter.
  bool Act(const Key& key);
  static KeyRule RuleOf(KeyKind kind);

  // The keys' actions (RuleOf); each returns true when editing ends. Relayout is one too.
  bool EndEditing() { return true; }
  bool Nothing() { return false; }
  bool Backspace();
  bool DeleteUnderCursor();
  bool MoveLeft();
  bool MoveRight();
  bool WordLeft();
  bool WordRight();
  bool Home();
  bool End();
  bool EraseToEnd();
  bool Erase();
  bool Tab();
  bool SwitchKeyLine();
  bool Bell();

  Output& output_;
  ScreenModel& screen_;
  platform::Keyboard& keyboard_;
  bool input_is_console_;
  EditState s_;
};

KeyRule AnswerEdit::RuleOf(KeyKind kind) {
  using E = AnswerEdit;
  switch (kind) {
    case KeyKind::Enter: return {InsertRule::Off, &E::EndEditing};
    case KeyKind::Backspace: return {InsertRule::Kept, &E::Backspace};
    case KeyKind::Delete: return {InsertRule::Kept, &E::DeleteUnderCursor};
    case KeyKind::Left: return {InsertRule::Off, &E::MoveLeft};
    case KeyKind::Right: return {InsertRule::Off, &E::MoveRight};
    case KeyKind::WordLeft: return {InsertRule::Off, &E::WordLeft};
    case KeyKind::WordRight: return {InsertRule::Off, &E::WordRight};
    case KeyKind::Home: return {InsertRule::Off, &E::Home};
    case KeyKind::End: return {InsertRule::Off, &E::End};
    case KeyKind::EraseToEnd: return {InsertRule::Off, &E::EraseToEnd};
    case KeyKind::Erase: return {InsertRule::Off, &E::Erase};
    case KeyKind::Tab: return {InsertRule::Kept, &E::Tab};
    case KeyKind::Insert: return {InsertRule::Switched, &E::Nothing};
    case KeyKind::KeyLine: return {InsertRule::Kept, &E::SwitchKeyLine};
    case KeyKind::ScreenChanged: return {InsertRule::Kept, &E::Relayout};
    case KeyKind::Bell: return {InsertRule::Kept, &E::Bell};
    case KeyKind::Break: return {InsertRule::Off, &E::Nothing};  // the caller breaks the run
    case KeyKind::CtrlJ: return {InsertRule::Off, &E::Nothing};
    case KeyKind::Character:  // only codes 0 and 253 come here: nothing
    case KeyKind::Function:   // the function-key texts are all empty: nothing to type
    case KeyKind::Ignored: return {InsertRule::Kept, &E::Nothing};
  }
  return {InsertRule::Kept, &E::Nothing};
}

bool AnswerEdit::Act(const Key& key) {
  const KeyRule rule = RuleOf(key.kind);
  if (rule.insert == InsertRule::Off) s_.insert = false;
  if (rule.insert == InsertRule::Switched) s_.insert = !s_.insert;
  return (this->*rule.act)();
}

bool AnswerEdit::Backspace() {
  if (s_.line.empty()) return false;
  if (s_.cursor == 0) {
    DeleteAt(0);  // at the start it deletes the character under the cursor
  } else {
    --s_.cursor;
    DeleteAt(s_.cursor);
  }
  return false;
}

bool AnswerEdit::DeleteUnderCursor() {
  if (s_.cursor < s_.line.size()) DeleteAt(s_.cursor);
  return false;
}

bool AnswerEdit::MoveLeft() {
  if (s_.cursor > 0) --s_.cursor;
  return false;
}

bool AnswerEdit::MoveRight() {
  if (s_.cursor < s_.line.size()) {
    ++s_.cursor;
  } else {
    AddTyped(kBlank);  // at the end a blank is typed; it waits in the pending group
  }
  return false;
}

bool AnswerEdit::WordLeft() {
  std::size_t p = s_.cursor;
  while (p > 0 && !IsWordCharacter(static_cast<std::uint8_t>(s_.line[p - 1]))) --p;
  while (p > 0 && IsWordCharacter(static_cast<std::uint8_t>(s_.line[p - 1]))) --p;
  s_.cursor = p;
  return false;
}

bool AnswerEdit::WordRight() {
  const std::size_t length = s_.line.size();
  std::size_t p = s_.cursor;
  while (p < length && IsWordCharacter(static_cast<std::uint8_t>(s_.line[p]))) ++p;
  while (p < length && !IsWordCharacter(static_cast<std::uint8_t>(s_.line[p]))) ++p;
  s_.cursor = p;
  return false;
}

bool AnswerEdit::Home() {
  s_.cursor = 0;
  return false;
}

bool AnswerEdit::End() {
  s_.cursor = s_.line.size();
  return false;
}

bool AnswerEdit::EraseToEnd() {
  const std::size_t length = s_.line.size();
  if (s_.cursor < length) {
    s_.line.erase(s_.cursor);
    Redraw(s_.cursor, length);
  }
  return false;
}

bool AnswerEdit::Erase() {
  const std::size_t length = s_.line.size();
  s_.line.clear();
  s_.cursor = 0;
  Redraw(0, length);  // blanks every screen position of the old text
  return false;
}

bool AnswerEdit::Tab() {
  // Tab stops every 8 line positions (not screen columns): 1 to 8 blanks, placed as a group.
  PlaceGroup(std::string(kTabStop - s_.cursor % kTabStop, static_cast<char>(kBlank)));
  return false;
}

bool AnswerEdit::SwitchKeyLine() {
  screen_.HideCursor();
  screen_.DrawKeyLine(!screen_.key_line_shown());
  return false;
}

bool AnswerEdit::Bell() {
  output_.Bell();
  return false;
}

std::string AnswerEdit::Run(endings::Site site) {
  // The start: a resize since the last answer takes effect now. From the line-full state (the
  // prompt ended in the last column) the line starts at column 1 of the next screen line.
  screen_.RefreshSize();
  s_.echo = output_.mode() == OutputMode::ScreenMode || input_is_console_;
  if (s_.echo) {
    if (screen_.position().full) screen_.NewLine();
    s_.start_row = screen_.position().row;
    s_.start_col = screen_.position().col;
  }

  // The key loop. Keys typed ahead join the pending group; it is placed as soon as nothing is
  // waiting, so a burst of characters is placed (and redrawn) at once.
  for (;;) {
    // key_waiting() is asked once per key: a keyboard may treat the question as the moment a
    // new burst of typing begins.
    if (!keyboard_.key_waiting()) {
      PlacePending();
      ShowCursor();
      output_.Flush();
    }
    const std::optional<Key> key = keyboard_.next_key();
    screen_.HideCursor();

    if (!key) {
      // The redirected input ended before a carriage return. The characters already read are
      // placed, so the screen shows everything that came (our choice: the input simply ends
      // there); the output position goes after the text. The end of the input is no key, so it
      // refuses nothing: a pending group that would not fit is dropped without the bell.
      if (Fits(s_.pending.size())) PlacePending();
      if (s_.echo) screen_.set_position(PositionAt(s_.line.size()));
      endings::EndOfInput(site);
    }

    // A character key of a code no answer holds is ignored like any other unknown key (the
    // keyboards never send one).
    if (key->kind == KeyKind::Character && platform::IsAnswerCode(key->code)) {
      AddTyped(key->code);
      continue;
    }

    PlacePending();
    if (key->kind == KeyKind::Break) {
      // "*Break*" is written at the cursor: right after the answer, or over its characters from
      // the cursor on. A stream that got none of the answer gets that rest of it first.
      // In StreamMode "*Break*" goes to the stream, not onto the echo: the screen's position goes
      // after the answer's end, so the terminal is given back on a line below all of it.
      const bool stream = output_.mode() == OutputMode::StreamMode;
      if (s_.echo) screen_.set_position(PositionAt(stream ? s_.line.size() : s_.cursor));
      if (stream && input_is_console_) output_.WriteText(std::string_view(s_.line).substr(s_.cursor));
      endings::BreakRun();
    }

    if (Act(*key)) break;  // Enter
  }

  // Enter. The output position is where the cursor stood. Our choice for an answer that runs
  // over several screen lines with the cursor on one of its earlier lines: the position goes
  // after the answer's end instead, so the line end that follows starts below the whole answer
  // and later output never covers any of it.
  if (s_.echo) {
    const ScreenPosition at_cursor = PositionAt(s_.cursor);
    const ScreenPosition at_end = PositionAt(s_.line.size());
    screen_.set_position(at_cursor.row < at_end.row ? at_end : at_cursor);
  }
  // The stream sees the whole answer at once, counted by ConsoleColumn like any text.
  if (output_.mode() == OutputMode::StreamMode) output_.WriteText(s_.line);
  return std::move(s_.line);
}

}  // namespace

LineEditor::LineEditor(Output& output, platform::Keyboard& keyboard, bool input_is_console)
    : output_(output), keyboard_(keyboard), input_is_console_(input_is_console) {}

bool LineEditor::key_line_shown() const { return output_.screen().key_line_shown(); }

std::string LineEditor::EditLine(endings::Site site) {
  AnswerEdit edit(output_, keyboard_, input_is_console_);
  return edit.Run(site);
}

}  // namespace torvek::console
