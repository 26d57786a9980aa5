// The platform of a run in a web page: the page's terminal as screen and keyboard.
//
// WebSystem owns the four services of a run in the page. The screen is the terminal renderer
// (TerminalScreen) with the traits of an xterm, its bytes handed to the page (WebScreen); the keyboard is
// the terminal key decoder fed with the bytes the page's terminal sends; both standard streams
// are the console, so every run is in ScreenMode with the keyboard's keys. The environment is
// empty and there is no Ctrl+C handling of the system to switch off: in a page, Ctrl+C is only
// ever a key.
//
// WebKeyboard is a DecodingKeyboard, with its contract and bounds, as at a terminal: after an ESC
// it waits at most kEscapeWaitMs for more bytes, else the ESC is the Escape key; inside a started
// sequence at most kSequenceWaitMs per byte. Its waits suspend the program (page.hpp), never the
// page. The page's terminal does not end, and its size does not change: no end of input and no
// change of the screen ever come.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decoding_keyboard.hpp"
#include "platform/interfaces.hpp"
#include "platform/terminal_screen.hpp"

namespace torvek::platform {

// The page's screen: the terminal renderer, buffered as at a terminal (one write to the page per
// flush), except that hiding the cursor goes out at once. The program hides the cursor as soon as
// it has read a key and goes on; after the last answer it makes the sum without another screen
// operation for as long as that takes, and a hiding still buffered would leave the page showing
// the cursor all that time.
class WebScreen final : public Screen {
 public:
  WebScreen();

  ScreenSize size() override { return screen_.size(); }
  void put(int row, int col, std::uint8_t code) override { screen_.put(row, col, code); }
  void clear() override { screen_.clear(); }
  void set_last_line(std::string_view codes) override { screen_.set_last_line(codes); }
  int shift_rows(int n) override { return screen_.shift_rows(n); }
  void scroll_up(int top, int bottom) override { screen_.scroll_up(top, bottom); }
  void show_cursor(int row, int col, CursorShape shape) override { screen_.show_cursor(row, col, shape); }
  void hide_cursor() override {
    screen_.hide_cursor();
    screen_.flush();
  }
  void bell() override { screen_.bell(); }
  void flush() override { screen_.flush(); }
  void finish(int row, int col) override { screen_.finish(row, col); }

 private:
  TerminalScreen screen_;
};

class WebKeyboard final : public DecodingKeyboard {
 public:
  // `before_wait` runs each time the keyboard is about to wait for the page (the screen's
  // drawing goes out first, so the page shows what the program asks about).
  explicit WebKeyboard(std::function<void()> before_wait = {}) : before_wait_(std::move(before_wait)) {}

  // Drops every key typed so far, also those still on their way from the page.
  void discard_typeahead() override;

 private:
  // What has arrived from the page, or else (with a bound other than 0) a wait for it.
  Arrival read_some(int timeout_ms) override;
  // Feeds the decoder what has arrived; true when there was something.
  bool take_arrived();

  std::function<void()> before_wait_;
};

// The standard streams of a page: both are the console. What is written goes to the page's
// terminal, as a terminal's standard output does; nothing is ever read as a stream.
class WebStreams final : public Streams {
 public:
  void write(std::span<const std::uint8_t> bytes) override;
  void flush() override {}
  int read_byte() override { return -1; }
  bool input_is_console() const override { return true; }
  bool output_is_console() const override { return true; }
  int write_error() const override { return 0; }
};

class WebProcess final : public Process {
 public:
  std::optional<std::string> variable(std::string_view) override { return std::nullopt; }
  void break_handling_off() override {}
  void restore() override {}
};

class WebSystem {
 public:
  WebSystem();
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Streams& streams() { return streams_; }
  Process& process() { return process_; }

 private:
  WebScreen screen_;
  WebKeyboard keyboard_;
  WebStreams streams_;
  WebProcess process_;
};

}  // namespace torvek::platform
