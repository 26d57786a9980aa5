// The page's terminal gets what a terminal with TERM=xterm-256color gets: its written-out traits
// are the terminfo entry's (but the shape that gives the cursor back: the entry's Ss with 0, the
// terminal's own default, where the entry's Se is a block), and the renderer hands a byte sink
// exactly the bytes it writes to a descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/terminal_device.hpp"
#include "platform/posix/terminfo.hpp"
#include "platform/terminal_screen.hpp"
#include "platform/terminal_traits.hpp"
#include "platform/web/xterm_traits.hpp"

namespace torvek::platform {
namespace {

TEST(XtermTraitsTest, AreTheTerminfoEntrysControls) {
  const TerminalTraits want = TerminfoTraits("xterm-256color");
  ASSERT_EQ(want.entry, "xterm-256color") << "the terminfo entry is not installed";
  const TerminalTraits got = XtermTraits();
  EXPECT_EQ(got.entry, want.entry);
  EXPECT_EQ(got.addressable, want.addressable);
  EXPECT_EQ(got.back_color_erase, want.back_color_erase);
  EXPECT_EQ(got.auto_margins, want.auto_margins);
  EXPECT_EQ(got.eat_newline_glitch, want.eat_newline_glitch);
  EXPECT_EQ(got.linux_console, want.linux_console);
  const std::string TerminalTraits::*strings[] = {&TerminalTraits::clear_screen,
                                                  &TerminalTraits::clear_to_eol,
                                                  &TerminalTraits::cursor_invisible,
                                                  &TerminalTraits::cursor_normal,
                                                  &TerminalTraits::autowrap_off,
                                                  &TerminalTraits::autowrap_on,
                                                  &TerminalTraits::attributes_off,
                                                  &TerminalTraits::grey_on_black,
                                                  &TerminalTraits::save_cursor,
                                                  &TerminalTraits::restore_cursor,
                                                  &TerminalTraits::bell,
                                                  &TerminalTraits::carriage_return,
                                                  &TerminalTraits::line_down,
                                                  &TerminalTraits::underline_cursor,
                                                  &TerminalTraits::block_cursor,
                                                  &TerminalTraits::alt_mode_start,
                                                  &TerminalTraits::alt_mode_end,
                                                  &TerminalTraits::cup,
                                                  &TerminalTraits::csr};
  for (std::size_t i = 0; i < std::size(strings); ++i)
    EXPECT_EQ(got.*strings[i], want.*strings[i]) << "string field " << i;
  // DECSCUSR 0: the entry's Ss form ("\E[%p1%d q") with 0; the entry's Se is a block.
  EXPECT_EQ(want.underline_cursor, "\x1b[4 q");
  EXPECT_EQ(got.default_cursor, "\x1b[0 q");
}

TEST(XtermTraitsTest, ParameterisedControlsMatchTerminfoOverTheScreen) {
  const TerminalTraits want = TerminfoTraits("xterm-256color");
  const TerminalTraits got = XtermTraits();
  for (int row = 1; row <= 100; ++row)
    for (int col = 1; col <= 250; col += 7) {
      ASSERT_EQ(got.CursorTo(row, col), want.CursorTo(row, col)) << row << "," << col;
      ASSERT_EQ(got.Region(col % row + 1, row), want.Region(col % row + 1, row)) << row << "," << col;
    }
}

// The same screen operations, once written to a terminal's descriptor (as the native program
// does) and once handed to a sink of the page's kind.
TEST(XtermTraitsTest, ASinkGetsTheBytesADescriptorGets) {
  auto run = [](TerminalScreen& s) {
    s.clear();
    for (int code = 0; code < 256; ++code) s.put(1 + code / 64, 1 + code % 64, static_cast<std::uint8_t>(code));
    s.set_last_line("1       2");
    s.scroll_up(1, 24);
    s.show_cursor(24, 13, CursorShape::LowerHalf);
    s.bell();
    s.flush();
    s.hide_cursor();
    s.put(24, 13, '7');
    s.flush();
    s.finish(24, 14);
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string from_fd;
  {
    TerminalScreen s(XtermTraits(), DescriptorSink(fds[1]), ScreenSize{25, 80});
    run(s);
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) from_fd.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::close(fds[1]);

  std::string from_sink;
  int writes = 0;
  {
    TerminalScreen s(
        XtermTraits(),
        [&](std::string_view bytes) {
          from_sink += bytes;
          ++writes;
        },
        ScreenSize{25, 80});
    run(s);
  }
  EXPECT_FALSE(from_fd.empty());
  EXPECT_EQ(from_sink, from_fd);
  EXPECT_GE(writes, 3) << "one write per flush, and the end";
}

}  // namespace
}  // namespace torvek::platform
