// The terminal renderer drawn into an emulator in this process: what a person would see in a
// terminal for each screen operation, and the bytes that must never reach one.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/cp437.hpp"
#include "platform/posix/terminal_device.hpp"
#include "platform/posix/terminal_session.hpp"
#include "platform/posix/terminfo.hpp"
#include "platform/terminal_screen.hpp"
#include "platform/terminal_traits.hpp"
#include "pty_terminal.hpp"

namespace torvek::platform {
namespace {

using testing::VirtualTerminal;

// xterm has background-colour erase, screen has not; the Linux console has its own cursor shapes.
TerminalTraits Traits(bool bce, bool linux_console = false) {
  return TerminfoTraits(linux_console ? "linux" : bce ? "xterm-256color" : "screen");
}

// A TerminalScreen writing into a pipe whose other end is read into a VirtualTerminal.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(pipe_), 0);
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    screen_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  TerminalScreen& Open(TerminalTraits traits, int size_fd = -1) {
    screen_ = std::make_unique<TerminalScreen>(traits, DescriptorSink(pipe_[1]),
                                               TerminalSize(size_fd >= 0 ? size_fd : pipe_[1]));
    return *screen_;
  }
  // Reads what has been written since the last call into the emulator and returns it.
  std::string Pump() {
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    vt_.feed(got);
    bytes_ += got;
    return got;
  }
  void PutText(int row, int col, std::string_view text) {
    for (char ch : text) screen_->put(row, col++, static_cast<std::uint8_t>(ch));
  }

  int pipe_[2] = {-1, -1};
  std::unique_ptr<TerminalScreen> screen_;
  VirtualTerminal vt_{25, 80};
  std::string bytes_;  // everything written
};

// Terminals with and without background-colour erase must look the same.
class RendererEraseTest : public RendererTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RendererEraseTest, ClearBlanksEveryCellGreyOnBlack) {
  // Whatever the terminal showed before, in other colours, the last line included.
  vt_.feed("\x1b[44;33m\x1b[1;1Hold\x1b[12;40Hold\x1b[25;78Hold");
  TerminalScreen& s = Open(Traits(GetParam()));
  s.clear();
  PutText(3, 5, "HELLO");
  s.flush();
  Pump();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_TRUE(vt_.grey_on_black(r, c)) << r << "," << c;
  EXPECT_EQ(vt_.row_trimmed(1), "");
  EXPECT_EQ(vt_.row_trimmed(12), "");
  EXPECT_EQ(vt_.row_trimmed(25), "");
  EXPECT_EQ(vt_.row_trimmed(3), "    HELLO");
  EXPECT_FALSE(vt_.cursor_visible());
}

TEST_P(RendererEraseTest, ScrollMovesTheTextAreaAndKeepsTheLastLine) {
  TerminalScreen& s = Open(Traits(GetParam()));
  s.clear();
  for (int r = 1; r <= 24; ++r) PutText(r, 1, "LINE " + std::to_string(r));
  s.set_last_line("KEYS");
  s.scroll_up(1, 24);
  PutText(24, 1, "NEW");
  s.scroll_up(1, 24);
  s.flush();
  Pump();
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(vt_.row_trimmed(r), "LINE " + std::to_string(r + 2));
  EXPECT_EQ(vt_.row_trimmed(23), "NEW");
  EXPECT_EQ(vt_.row_trimmed(24), "");
  EXPECT_EQ(vt_.row_trimmed(25), "KEYS");
  for (int c = 1; c <= 80; ++c) ASSERT_TRUE(vt_.grey_on_black(24, c)) << c;
  // What the screen keeps is what it shows: the terminal erased by someone else, a redraw brings
  // back the same rows.
  vt_.feed("\x1b[0m\x1b[H\x1b[2J");
  s.redraw();
  s.flush();
  Pump();
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(vt_.row_trimmed(r), "LINE " + std::to_string(r + 2));
  EXPECT_EQ(vt_.row_trimmed(23), "NEW");
  EXPECT_EQ(vt_.row_trimmed(24), "");
  EXPECT_EQ(vt_.row_trimmed(25), "KEYS");
}

INSTANTIATE_TEST_SUITE_P(Bce, RendererEraseTest, ::testing::Bool());

TEST_F(RendererTest, WritesNothingUntilFlushThenAllAtOnce) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  PutText(1, 1, "ABC");
  s.bell();
  EXPECT_EQ(Pump(), "");
  s.flush();
  EXPECT_NE(Pump(), "");
  EXPECT_EQ(vt_.row_trimmed(1), "ABC");
  EXPECT_EQ(vt_.bells(), 1);
  s.flush();
  EXPECT_EQ(Pump(), "") << "an empty flush writes nothing";
}

TEST_F(RendererTest, TheLastColumnNeverWrapsOrScrolls) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  PutText(1, 1, "TOP");
  s.set_last_line(std::string(80, 'K'));
  s.put(24, 80, 'Z');
  s.put(24, 80, 'Y');  // the same last cell again
  s.put(12, 80, 1);    // a glyph in the last column
  s.put(12, 79, 'a');
  s.flush();
  Pump();
  EXPECT_EQ(vt_.row_trimmed(1), "TOP");
  EXPECT_EQ(vt_.row_text(25), std::string(80, 'K'));
  EXPECT_EQ(vt_.glyph(24, 80), U'Y');
  EXPECT_EQ(vt_.glyph(24, 79), U' ');
  EXPECT_EQ(vt_.glyph(12, 80), U'\u263A');
  EXPECT_EQ(vt_.glyph(12, 79), U'a');
  EXPECT_EQ(vt_.row_trimmed(13), "");
  // The terminal's own autowrap is off: text run past the last column stays on its line.
  vt_.feed("\x1b[25;80HXY");
  EXPECT_EQ(vt_.glyph(25, 80), U'Y');
  EXPECT_EQ(vt_.row_trimmed(1), "TOP");
}

TEST_F(RendererTest, OutOfRangeCallsAreIgnored) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  s.put(0, 1, 'X');
  s.put(26, 1, 'X');
  s.put(1, 81, 'X');
  s.scroll_up(30, 40);
  s.show_cursor(26, 1, CursorShape::Underline);
  s.flush();
  Pump();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(vt_.row_trimmed(r), "");
  EXPECT_FALSE(vt_.cursor_visible());
}

// Every code is drawn as its glyph; the bytes between the controls hold no control character,
// and every glyph outside ASCII is followed by a CUP (or nothing), so a glyph drawn two cells
// wide cannot shift the rest of the line.
TEST_F(RendererTest, EveryCodeIsItsGlyphAndNeverAControl) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  for (int code = 0; code < 256; ++code) s.put(1 + code / 64, 1 + code % 64, static_cast<std::uint8_t>(code));
  s.flush();
  const std::string bytes = Pump();

  for (int code = 0; code < 256; ++code) {
    char32_t want = code == 0 || code == 32   ? U' '
                    : code < 127 && code > 32 ? static_cast<char32_t>(code)
                                              : Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_EQ(vt_.glyph(1 + code / 64, 1 + code % 64), want) << "code " << code;
  }
  EXPECT_EQ(vt_.glyph(1, 2), U'\u263A');   // 1, a smiling face
  EXPECT_EQ(vt_.glyph(2, 64), U'\u2302');  // 127, a house
  EXPECT_EQ(vt_.glyph(4, 64), U'\u00A0');  // 255

  // Walk the bytes: an escape sequence (CSI ... final, or ESC 7 / ESC 8), or UTF-8 text.
  std::size_t i = 0;
  bool after_wide = false;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      after_wide = false;
      ASSERT_LT(i + 1, bytes.size());
      if (bytes[i + 1] == '[') {
        i += 2;
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
               static_cast<unsigned char>(bytes[i]) < 0x40)
          ++i;
        ASSERT_LT(i, bytes.size());
        const auto final = static_cast<unsigned char>(bytes[i]);
        ASSERT_TRUE(final >= 0x40 && final <= 0x7e) << "at " << i;
        ++i;
      } else {
        i += 2;
      }
      continue;
    }
    ASSERT_FALSE(after_wide) << "a glyph follows a non-ASCII glyph without a CUP, at " << i;
    ASSERT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
    ASSERT_NE(b, 0x7f);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // A UTF-8 sequence: decode it and check it is no C1 control.
    char32_t ch = 0;
    int len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    ch = b & (0x7f >> (len + 1));
    for (int k = 1; k < len; ++k) ch = (ch << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
    ASSERT_FALSE(ch >= 0x80 && ch < 0xa0) << "C1 control at " << i;
    i += static_cast<std::size_t>(len);
    after_wide = true;
  }
}

TEST_F(RendererTest, CursorShownWhereAskedInItsShapeAndHidden) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  s.show_cursor(5, 10, CursorShape::Underline);
  s.flush();
  Pump();
  EXPECT_TRUE(vt_.cursor_visible());
  EXPECT_EQ(vt_.cursor_row(), 5);
  EXPECT_EQ(vt_.cursor_col(), 10);
  EXPECT_EQ(vt_.cursor_shape(), 2);  // underline

  s.hide_cursor();
  PutText(7, 7, "x");
  s.show_cursor(6, 3, CursorShape::LowerHalf);
  PutText(8, 8, "written after the cursor was shown");
  s.flush();
  Pump();
  EXPECT_TRUE(vt_.cursor_visible());
  EXPECT_EQ(vt_.cursor_row(), 6);
  EXPECT_EQ(vt_.cursor_col(), 3);
  EXPECT_EQ(vt_.cursor_shape(), 1);  // block: the nearest to a lower half
  EXPECT_NE(bytes_.find("\x1b[2 q"), std::string::npos);

  s.hide_cursor();
  s.flush();
  Pump();
  EXPECT_FALSE(vt_.cursor_visible());
}

TEST_F(RendererTest, LinuxConsoleGetsItsOwnCursorShapes) {
  TerminalScreen& s = Open(Traits(true, /*linux_console=*/true));
  s.show_cursor(1, 1, CursorShape::LowerHalf);
  s.flush();
  s.show_cursor(1, 2, CursorShape::Underline);
  s.flush();
  s.finish(2, 1);
  Pump();
  EXPECT_NE(bytes_.find("\x1b[?4c"), std::string::npos);
  EXPECT_NE(bytes_.find("\x1b[?2c"), std::string::npos);
  EXPECT_NE(bytes_.find("\x1b[?0c"), std::string::npos);
  EXPECT_EQ(bytes_.find(" q"), std::string::npos) << "no DECSCUSR on the console";
}

TEST_F(RendererTest, FinishGivesTheScreenBack) {
  TerminalScreen& s = Open(Traits(true));
  s.clear();
  PutText(1, 1, "FIRST");
  s.show_cursor(3, 3, CursorShape::LowerHalf);
  s.flush();
  s.finish(10, 5);
  Pump();
  EXPECT_TRUE(vt_.cursor_visible());
  EXPECT_EQ(vt_.cursor_row(), 10);
  EXPECT_EQ(vt_.cursor_col(), 5);
  EXPECT_NE(bytes_.find(s.traits().default_cursor + s.traits().cursor_normal), std::string::npos)
      << "the default cursor shape";
  // Colours back to the defaults: what is written now is not grey on black.
  vt_.feed("q");
  EXPECT_FALSE(vt_.grey_on_black(10, 5));
  // Autowrap on: the 81st character goes to the next line.
  vt_.feed("\x1b[5;80HAB");
  EXPECT_EQ(vt_.glyph(6, 1), U'B');
  // No scroll region: a line feed on the last line scrolls the whole screen.
  vt_.feed("\x1b[25;1H\n");
  EXPECT_EQ(vt_.row_trimmed(1), "");
}

TEST_F(RendererTest, RedrawPutsBackEveryCellAndTheCursor) {
  TerminalScreen& s = Open(Traits(false));
  s.clear();
  PutText(2, 1, "LOW INDEX=? 12");
  s.put(2, 20, 3);  // a heart
  s.set_last_line("1       2");
  s.show_cursor(2, 15, CursorShape::LowerHalf);
  s.flush();
  Pump();
  // Someone else used the terminal meanwhile.
  vt_.feed("\x1b[0m\x1b[r\x1b[?25h\x1b[4 q\x1b[H\x1b[2Jshell$ ");
  s.redraw();
  s.flush();
  Pump();
  EXPECT_EQ(vt_.row_trimmed(1), "");
  EXPECT_EQ(vt_.row_trimmed(2), "LOW INDEX=? 12     \u2665");
  EXPECT_EQ(vt_.row_trimmed(25), "1       2");
  EXPECT_TRUE(vt_.grey_on_black(1, 1));
  EXPECT_TRUE(vt_.cursor_visible());
  EXPECT_EQ(vt_.cursor_row(), 2);
  EXPECT_EQ(vt_.cursor_col(), 15);
  EXPECT_EQ(vt_.cursor_shape(), 1);
  // The scroll region is back too.
  s.scroll_up(1, 24);
  s.flush();
  Pump();
  EXPECT_EQ(vt_.row_trimmed(1), "LOW INDEX=? 12     \u2665");
  EXPECT_EQ(vt_.row_trimmed(25), "1       2");
}

// A window size change (SIGWINCH, through the session's handler) is taken at the next call: the
// new size, the shadow kept, the scroll region set for the new TextArea.
TEST_F(RendererTest, ResizeIsTakenAtTheNextCall) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  TerminalScreen& s = Open(Traits(true), slave);
  {
    TerminalSession session(-1, pipe_[1], &s, slave);
    s.clear();
    PutText(1, 1, "KEEP");
    PutText(24, 1, "ROW 24");
    s.set_last_line("LAST");
    s.flush();
    Pump();
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
    vt_.resize(30, 100);
    ::raise(SIGWINCH);
    const ScreenSize now = s.size();
    EXPECT_EQ(now.rows, 30);
    EXPECT_EQ(now.cols, 100);
    s.flush();
    Pump();
    EXPECT_EQ(vt_.row_trimmed(1), "KEEP") << vt_.dump();  // drawn again from the cells kept
    s.put(30, 100, 'E');
    s.scroll_up(1, 29);
    s.flush();
    Pump();
    EXPECT_NE(bytes_.find("\x1b[1;29r"), std::string::npos);
    EXPECT_EQ(vt_.row_trimmed(1), "");
    EXPECT_EQ(vt_.row_trimmed(23), "ROW 24") << vt_.dump();  // scrolled with the TextArea
    EXPECT_EQ(vt_.row_trimmed(30), "LAST") << vt_.dump();    // the last line on the new last row
    EXPECT_EQ(vt_.row_trimmed(25), "") << vt_.dump();
    EXPECT_EQ(vt_.glyph(30, 100), U' ') << "under the last line: kept, not shown";
  }
  ::close(master);
  ::close(slave);
}

TEST(TerminalTraitsTest, ReadFromTerminfo) {
  const TerminalTraits xterm = TerminfoTraits("xterm-256color");
  EXPECT_TRUE(xterm.addressable);
  EXPECT_TRUE(xterm.back_color_erase);
  EXPECT_FALSE(xterm.linux_console);
  EXPECT_EQ(xterm.CursorTo(5, 10), "\x1b[5;10H");
  EXPECT_EQ(xterm.Region(1, 24), "\x1b[1;24r");
  EXPECT_EQ(xterm.underline_cursor, "\x1b[4 q");  // from Ss
  EXPECT_EQ(xterm.default_cursor, "\x1b[0 q");    // the terminal's own default, not Se's block
  EXPECT_FALSE(TerminfoTraits("screen").back_color_erase);
  EXPECT_TRUE(TerminfoTraits("linux").linux_console);
  // vt100's cup carries padding, which is dropped.
  EXPECT_EQ(TerminfoTraits("vt100").CursorTo(2, 3), "\x1b[2;3H");
  EXPECT_EQ(WithoutPadding("a$<5>b$<2*/>c$<"), "abc$<");
  // A name terminfo does not know: the vt100 entry. No TERM, or dumb: no addressing at all.
  EXPECT_EQ(TerminfoTraits("no-such-terminal-here").entry, "vt100");
  EXPECT_FALSE(TerminfoTraits(nullptr).addressable);
  EXPECT_FALSE(TerminfoTraits("").addressable);
  const TerminalTraits dumb = TerminfoTraits("dumb");
  EXPECT_FALSE(dumb.addressable);
  EXPECT_EQ(dumb.bell, "\a");
  // am without xenl or rmam: the bottom-right cell is left alone and no region is used.
  const TerminalTraits ansi = TerminfoTraits("ansi");
  EXPECT_TRUE(ansi.wraps_at_once());
  EXPECT_FALSE(ansi.has_scroll_region());
}

// The session on a pseudo-terminal in this process: raw mode, and everything given back once.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  // What reached the terminal, waiting (bounded) until `until` has arrived.
  std::string Read(std::string_view until) {
    for (int tries = 0; tries < 200 && got_.find(until) == std::string::npos; ++tries) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 10);
      char buf[4096];
      ssize_t n;
      while ((n = ::read(master_, buf, sizeof buf)) > 0) got_.append(buf, static_cast<std::size_t>(n));
    }
    return got_;
  }
  int master_ = -1, slave_ = -1;
  termios before_{};
  std::string got_;
};

TEST_F(SessionTest, RawModeForTheRunThenTheSettingsBackOnce) {
  TerminalScreen screen(Traits(true), DescriptorSink(slave_), TerminalSize(slave_));
  {
    TerminalSession session(slave_, slave_, &screen);
    session.break_handling_off();
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    EXPECT_TRUE(testing::IsRawMode(raw));
    // A break condition is read as FF 00 00, never turned into SIGINT nor lost.
    EXPECT_EQ(raw.c_iflag & (BRKINT | IGNBRK | PARMRK), static_cast<tcflag_t>(PARMRK));
    EXPECT_NE(Read("\x1b[?1036h").find("\x1b[?1036s\x1b[?1036h"), std::string::npos);
    screen.clear();
    screen.show_cursor(2, 2, CursorShape::LowerHalf);
    screen.flush();
    session.restore();
    session.restore();  // a second end passing through changes nothing
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(testing::SameSettings(before_, after));
  }  // the destructor restores again: still nothing
  const std::string bytes = Read("\x1b[?1036r");
  std::size_t count = 0;
  for (std::size_t at = bytes.find("\x1b[?1036r"); at != std::string::npos; at = bytes.find("\x1b[?1036r", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
  EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos);
}

}  // namespace
}  // namespace torvek::platform
