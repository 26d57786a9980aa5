// OpenSystem: the real platform of this process.
//
// Standard output a terminal: the screen is drawn on it (TerminalScreen on fd 1, written
// directly, not through the stream buffer). Otherwise the stream implementation, and the screen
// operations that StreamMode still makes (clearing, the echo of answers typed at the console) go
// to the controlling terminal (/dev/tty) when there is one, else nowhere. Standard input a
// terminal: keys decoded from it; otherwise the bytes of the stream as keys. Whenever the keys or
// the screen are a terminal, a TerminalSession holds it in raw mode and gives it back; its
// handlers of the ending signals settle the standard streams too. Without one, the
// StreamEndingSignals do that. Before the stream input waits, the screen's drawing and the
// stream's output are sent, so whoever feeds the input has seen everything asked of it.
#include "platform/system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/stream_io.hpp"
#include "platform/terminal_keyboard.hpp"
#include "platform/terminal_screen.hpp"
#include "platform/terminal_session.hpp"
#include "platform/terminal_traits.hpp"

namespace torvek::platform {

namespace {

class PlatformSystem final : public System {
 public:
  PlatformSystem() {
    int screen_fd = 1;
    if (!streams_.output_is_console()) {
      tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      screen_fd = tty_fd_;
    }
    if (screen_fd >= 0) {
      auto screen = MakeTerminalRenderer(screen_fd, TerminalTraits::ForTerm(std::getenv("TERM")));
      terminal_screen_ = screen.get();
      screen_ = std::move(screen);
    } else {
      screen_ = std::make_unique<NullScreen>();
    }
    streams_.set_wait_hook([this] {
      screen_->flush();
      streams_.flush();
    });
    const int key_fd = streams_.input_is_console() ? 0 : -1;
    if (key_fd >= 0 || terminal_screen_ != nullptr)
      session_ = std::make_unique<TerminalSession>(key_fd, terminal_screen_);
    else
      stream_signals_ = std::make_unique<StreamEndingSignals>();
    if (key_fd >= 0) {
      // A signal that interrupts a key wait (a continue, a resize) is served there: the screen
      // is drawn again at once, and the editor told so.
      auto keyboard = std::make_unique<TerminalKeyboard>(
          key_fd,
          [this] {
            const bool changed = session_->service_signals();
            if (changed) screen_->flush();
            return changed;
          },
          session_->wake_fd());
      TerminalKeyboard* keys = keyboard.get();
      session_->on_raw_mode([keys](std::size_t cooked) { keys->set_cooked_typeahead(cooked); });
      keyboard_ = std::move(keyboard);
    } else {
      keyboard_ = std::make_unique<StreamKeyboard>(streams_);
    }
  }

  ~PlatformSystem() override {
    // The terminal back first, then the pieces that use the descriptors, then the descriptor.
    session_.reset();
    stream_signals_.reset();
    keyboard_.reset();
    screen_.reset();
    if (tty_fd_ >= 0) ::close(tty_fd_);
  }

  Screen& screen() override { return *screen_; }
  Keyboard& keyboard() override { return *keyboard_; }
  Streams& streams() override { return streams_; }
  Process& process() override {
    if (session_) return *session_;
    return plain_process_;
  }

 private:
  FdStreams streams_;  // first: the others depend on its classification of the streams
  int tty_fd_ = -1;    // the controlling terminal, opened for the screen of StreamMode
  std::unique_ptr<Screen> screen_;
  TerminalRenderer* terminal_screen_ = nullptr;  // screen_ when it is a terminal
  std::unique_ptr<TerminalSession> session_;
  std::unique_ptr<StreamEndingSignals> stream_signals_;  // when there is no session
  std::unique_ptr<Keyboard> keyboard_;
  SystemProcess plain_process_;  // when no terminal is involved
};

alignas(PlatformSystem) std::byte g_system_storage[sizeof(PlatformSystem)];

}  // namespace

SystemHandle OpenSystem() { return SystemHandle(new (g_system_storage) PlatformSystem); }

}  // namespace torvek::platform
