// The screen drawn on a terminal.
//
// TerminalRenderer is what every terminal screen offers beyond Screen: the session that holds
// the terminal tells it of a new window size (resize()) and of a terminal that was someone
// else's and is back (redraw()), asks it for the controls that give the terminal back, and
// serves its signals before every screen operation (set_before_operation()). A renderer never
// looks at signals itself, and never calls the system: it hands its bytes to a sink (a
// terminal's descriptor, posix/terminal_device.hpp; the page, web/web_platform.hpp) and is given
// its size.
//
// TerminalScreen draws a terminal that has cursor addressing. It keeps every cell in a CellGrid
// (so a resize loses nothing and the whole screen can be drawn again), buffers all controls and
// hands them to the sink in one piece per flush(), so an update reaches the terminal whole. It
// promises: every cell light grey on black where the terminal has colours; the terminal never
// wraps or scrolls on its own (autowrap off where it can be turned off, every run of cells
// placed with CUP, the bottom-right cell left alone where writing it would scroll); only the
// TextArea scrolls, inside a scroll region (or drawn again where there is none); the last line
// shows the text set for it on the terminal's last row, whatever its size; no byte of a cell
// ever reaches the terminal as a control (codes 1..31 and 127..255 go out as their code page
// 437 glyphs in UTF-8). Every control comes from TerminalTraits; one the terminal lacks is left
// out.
//
// Controls (the terminfo capability, and the standard of the form terminals use):
//   cup    cursor position           CUP - ECMA-48 8.3.21
//   clear  erase the screen          ED - ECMA-48 8.3.39 (only with bce; else blanks are painted)
//   sgr0, setaf 7, setab 0           SGR - ECMA-48 8.3.117
//   csr    scroll region             DECSTBM - DEC STD 070
//   ind    at the region's bottom: scrolls it up - ECMA-48 8.3.74 (LF)
//   rmam / smam                      DECAWM off / on - DEC STD 070
//   civis / cnorm                    DECTCEM - DEC VT220
//   Ss / Se, or DECSCUSR, or the Linux console's CSI ?N c: the cursor shapes (TerminalTraits)
//   sc / rc around the reset of the scroll region when giving the terminal back: DECSC / DECRC
//   el     erase the last line when giving the terminal back - ECMA-48 8.3.41
//   bel    the bell - ECMA-48 8.3.6
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cell_grid.hpp"
#include "platform/interfaces.hpp"
#include "platform/terminal_traits.hpp"

namespace torvek::platform {

class TerminalRenderer : public Screen {
 public:
  // Where the bytes go, in order, each piece whole (one write of a descriptor, one message to
  // the page). A sink that cannot deliver them loses them: the screen goes on.
  using ByteSink = std::function<void(std::string_view bytes)>;

  TerminalRenderer(TerminalTraits traits, ByteSink sink) : traits_(std::move(traits)), sink_(std::move(sink)) {}

  const TerminalTraits& traits() const { return traits_; }
  bool finished() const { return finished_; }

  // The window has a new size: the cells are kept (CellGrid) and the screen drawn again.
  // Buffered like everything else.
  virtual void resize(ScreenSize size) = 0;
  // The terminal is back after someone else had it: modes, every cell and the cursor again.
  virtual void redraw() = 0;
  // The controls that give the terminal back at its present size, for an end by signal: the
  // screen's modes as they were, with the cursor kept where it stands and shown. Nothing for a
  // terminal that got no control.
  virtual std::string reset_controls() const = 0;
  // The size, without serving anything first (the session's own look).
  virtual ScreenSize current_size() const = 0;
  // Called at the start of every Screen operation (the session serves its signals there).
  void set_before_operation(std::function<void()> hook) { before_ = std::move(hook); }

 protected:
  void before_operation() {
    if (before_) before_();
  }
  void write_all(const std::string& bytes) const {
    if (sink_ && !bytes.empty()) sink_(bytes);
  }

  TerminalTraits traits_;
  bool finished_ = false;

 private:
  std::function<void()> before_;
  ByteSink sink_;
};

class TerminalScreen final : public TerminalRenderer {
 public:
  // Draws with the controls of `traits`, which must be addressable, into `sink`, on a screen of
  // `size`. The first flush() puts the terminal into the drawing modes.
  TerminalScreen(TerminalTraits traits, ByteSink sink, ScreenSize size);
  ~TerminalScreen() override;

  ScreenSize size() override;
  void put(int row, int col, std::uint8_t code) override;
  void clear() override;
  void set_last_line(std::string_view codes) override;
  int shift_rows(int n) override;
  void scroll_up(int top, int bottom) override;
  void show_cursor(int row, int col, CursorShape shape) override;
  void hide_cursor() override;
  void bell() override;
  void flush() override;
  void finish(int row, int col) override;

  void resize(ScreenSize size) override;
  void redraw() override;
  std::string reset_controls() const override;
  ScreenSize current_size() const override { return grid_.size(); }

 private:
  static constexpr int kUnknown = 0;  // term_row_ when the terminal's cursor position is not known

  int last_row() const { return grid_.size().rows >= 2 ? grid_.size().rows : 0; }  // 0: none
  bool drawable(int row, int col) const;                                           // on the terminal, and safe to write
  void enter_modes();                    // autowrap off, cursor hidden, colours, TextArea region
  void set_region(int top, int bottom);  // csr, remembered
  void move_to(int row, int col);        // cup unless the terminal's cursor is there already
  void emit_cell(int row, int col, std::uint8_t code);
  void draw_row(int row);  // a text row from the grid, or the last line
  void paint_blank_row(int row);
  void emit_cursor();  // the shown cursor at its place, at the end of a flush

  CellGrid grid_;            // every cell, kept across resizes
  std::string last_line_;    // what the last line shows
  std::string out_;          // controls not yet written
  int term_row_ = kUnknown;  // where the terminal's cursor is (kUnknown: not known)
  int term_col_ = 0;
  int region_top_ = 0;  // the scroll region set in the terminal; 0: none set
  int region_bottom_ = 0;
  bool cursor_visible_ = false;  // what the editor asked for
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::Underline;
  bool shown_visible_ = false;  // what the terminal was last told
  bool shape_known_ = false;
  CursorShape shown_shape_ = CursorShape::Underline;
};

// The renderer for the terminal `traits` describe: a TerminalScreen where it has cursor
// addressing, else a LineScreen.
std::unique_ptr<TerminalRenderer> MakeTerminalRenderer(const TerminalTraits& traits, TerminalRenderer::ByteSink sink,
                                                       ScreenSize size);

}  // namespace torvek::platform
