// torvek in a web page: the program runs once over the page's terminal (WebSystem), with a
// summation worker for each thread the page gave it besides its own (none in the build without
// threads), and tells the page when the run is over so that it can offer a new one. The page
// starts a fresh program for each run: no state of one run survives into the next.
#include <optional>

#include "app/program.hpp"
#include "platform/interfaces.hpp"
#include "platform/keys.hpp"
#include "platform/threads.hpp"
#include "platform/web/page.hpp"
#include "platform/web/web_platform.hpp"

namespace {

using torvek::platform::Key;
using torvek::platform::KeyKind;
using torvek::platform::page::Reading;

// The page's keyboard, telling the page what the program reads keys for (page::Reads). The line
// editor asks for keys (key_waiting, next_key) while an answer is typed, and an answer is over
// with the key that ends it: Enter hands it to the program, Break ends the run. The end prompt
// waits for one key (wait_for_key). Between those the program reads none: it prints, makes the
// sum, or pauses before the end prompt.
class ReadingKeyboard final : public torvek::platform::Keyboard {
 public:
  explicit ReadingKeyboard(torvek::platform::Keyboard& keyboard) : keyboard_(keyboard) {}

  std::optional<Key> next_key() override {
    reads(Reading::Answer);
    std::optional<Key> key = keyboard_.next_key();
    if (!key || key->kind == KeyKind::Enter || key->kind == KeyKind::Break) reads(Reading::Nothing);
    return key;
  }
  bool key_waiting() override {
    reads(Reading::Answer);
    return keyboard_.key_waiting();
  }
  void discard_typeahead() override { keyboard_.discard_typeahead(); }
  void wait_for_key() override {
    reads(Reading::Key);
    keyboard_.wait_for_key();
    reads(Reading::Nothing);
  }

 private:
  void reads(Reading what) {
    if (what == reading_) return;
    reading_ = what;
    torvek::platform::page::Reads(what);
  }

  torvek::platform::Keyboard& keyboard_;
  Reading reading_ = Reading::Nothing;
};

}  // namespace

int main() {
  using namespace torvek;
  platform::WebSystem web;
  ReadingKeyboard keyboard(web.keyboard());
  const int workers = platform::UsableCores() - 1;
  const int status = app::RunProgram(web.screen(), keyboard, web.streams(), web.process(), workers);
  platform::page::RunEnded(status);
  return status;
}
