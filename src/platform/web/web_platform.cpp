#include "platform/web/web_platform.hpp"

#include <array>
#include <cstdint>
#include <utility>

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
  feed(std::span<const std::uint8_t>(buf.data(), got));
  return true;
}

WebKeyboard::Arrival WebKeyboard::read_some(int timeout_ms) {
  if (take_arrived()) return Arrival::Data;
  if (timeout_ms == 0) return Arrival::Timeout;
  if (before_wait_) before_wait_();
  // Only a bounded wait ends without bytes.
  if (!page::WaitInput(timeout_ms)) return Arrival::Timeout;
  (void)take_arrived();
  return Arrival::Data;
}

void WebKeyboard::discard_typeahead() {
  page::DiscardInput();
  forget_held();
}

void WebStreams::write(std::span<const std::uint8_t> bytes) {
  page::Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The page's terminal has 80 x 25 cells, as the console; the bytes go to the page.
WebScreen::WebScreen()
    : screen_(
          XtermTraits(), [](std::string_view bytes) { page::Write(bytes); }, ScreenSize{25, 80}) {}

WebSystem::WebSystem() : keyboard_([this] { screen_.flush(); }) {}

}  // namespace torvek::platform
