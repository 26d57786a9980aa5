#include "platform/web/web_platform.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/terminal_keyboard.hpp"
#include "platform/web/page.hpp"
#include "platform/web/xterm_traits.hpp"

namespace torvek::platform {

namespace {

// One take moves what has arrived up to this much: a burst of typing or a paste in a few takes,
// one key's bytes (at most a dozen) in one.
constexpr std::size_t kTakeSize = 4096;

}  // namespace

bool WebKeyboard::take_arrived() {
  std::array<std::uint8_t, kTakeSize> buf;
  const std::size_t got = page::TakeInput(buf.data(), buf.size());
  if (got == 0) return false;
  decoder_.feed(std::span<const std::uint8_t>(buf.data(), got));
  return true;
}

bool WebKeyboard::fill(bool block) {
  for (;;) {
    if (ahead_) return true;
    ahead_ = decoder_.next();
    if (ahead_) return true;
    if (take_arrived()) continue;
    const KeyDecoder::Pending pending = decoder_.pending();
    int wait = -1;
    switch (pending) {
      case KeyDecoder::Pending::None:
        if (!block) return false;
        break;
      case KeyDecoder::Pending::Escape: wait = TerminalKeyboard::kEscapeWaitMs; break;
      case KeyDecoder::Pending::Sequence: wait = TerminalKeyboard::kSequenceWaitMs; break;
    }
    if (before_wait_) before_wait_();
    if (!page::WaitInput(wait)) decoder_.timeout();  // only a bounded wait ends without bytes
  }
}

std::optional<Key> WebKeyboard::next_key() {
  fill(true);
  return std::exchange(ahead_, std::nullopt);
}

bool WebKeyboard::key_waiting() { return fill(false); }

void WebKeyboard::discard_typeahead() {
  page::DiscardInput();
  decoder_.clear();
  ahead_.reset();
}

void WebKeyboard::wait_for_key() { (void)next_key(); }

void WebStreams::write(std::span<const std::uint8_t> bytes) {
  page::Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// No descriptor: the size is 80 x 25, what the page's terminal has; the bytes go to the page.
WebScreen::WebScreen() : screen_(-1, XtermTraits(), -1) {
  screen_.set_sink([](std::string_view bytes) { page::Write(bytes); });
}

WebSystem::WebSystem() : keyboard_([this] { screen_.flush(); }) {}

}  // namespace torvek::platform
