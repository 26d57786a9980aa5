// OpenSystem on a POSIX system: the real platform of this process.
//
// Standard output a terminal: the screen is drawn on it (TerminalScreen on fd 1, written
// directly, not through the stream buffer). Otherwise the stream implementation, and the screen
// operations that StreamMode still makes (clearing, the echo of answers typed at the console) go
// to the controlling terminal (/dev/tty) when there is one, else nowhere. Standard input a
// terminal: keys decoded from it; otherwise the bytes of the stream as keys. Whenever the keys or
// the screen are a terminal, a TerminalSession holds it in raw mode and gives it back, and takes
// part in what the ending signals do (their handlers are the process's, from the start of main:
// StartProcess). With neither stream at the terminal and the run in the background, the
// controlling terminal is not used at all. Before the stream input waits, the screen's drawing and the
// stream's output are sent, so whoever feeds the input has seen everything asked of it.
#include "platform/system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/fd_streams.hpp"
#include "platform/posix/process.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/system_calls.hpp"
#include "platform/posix/terminal_device.hpp"
#include "platform/posix/terminal_keyboard.hpp"
#include "platform/posix/terminal_session.hpp"
#include "platform/posix/terminfo.hpp"
#include "platform/stream_keys.hpp"
#include "platform/terminal_screen.hpp"

namespace torvek::platform {

namespace {

class PlatformSystem final : public System {
 public:
  PlatformSystem() {
    int screen_fd = 1;
    const int key_fd = streams_.input_is_console() ? 0 : -1;
    if (!streams_.output_is_console()) {
      tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      // With neither stream at the terminal, a run in the background (`torvek < in > out &`)
      // leaves the terminal alone: the screen of StreamMode is a courtesy there, not worth a
      // stop until the shell brings the run to the foreground.
      if (tty_fd_ >= 0 && key_fd < 0 && ::tcgetpgrp(tty_fd_) != ::getpgrp()) {
        ::close(tty_fd_);
        tty_fd_ = -1;
      }
      screen_fd = tty_fd_;
    }
    // The session takes over the key step of the ending signals, before the terminfo entry is
    // read for the screen; without one, a Ctrl+C held since the start ends the run now.
    if (key_fd >= 0 || screen_fd >= 0) session_ = std::make_unique<TerminalSession>(key_fd, screen_fd);
    else SetEndingSteps({});
    if (screen_fd >= 0) {
      auto screen = MakeTerminalRenderer(TerminfoTraits(std::getenv("TERM")), DescriptorSink(screen_fd),
                                         TerminalSize(screen_fd));
      session_->attach_screen(screen.get());
      screen_ = std::move(screen);
    } else {
      screen_ = std::make_unique<NullScreen>();
    }
    streams_.set_wait_hook([this] {
      screen_->flush();
      streams_.flush();
    });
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
      session_->on_signal_keys([keys](std::string_view typed) { keys->add_typed(typed); });
      keyboard_ = std::move(keyboard);
    } else {
      keyboard_ = std::make_unique<StreamKeyboard>(streams_);
    }
  }

  ~PlatformSystem() override {
    // The terminal back first, then the pieces that use the descriptors, then the descriptor.
    session_.reset();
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
  int tty_fd_ = -1;  // the controlling terminal, opened for the screen of StreamMode
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<TerminalSession> session_;
  std::unique_ptr<Keyboard> keyboard_;
  SystemProcess plain_process_;  // when no terminal is involved
  // Last, so that the small members above share a page with the streams' own and the start of
  // their input buffer, and a small run writes one page fewer (the buffers are 64 KiB each).
  // Nothing above needs it when it is built: the constructor's body, which uses its
  // classification of the streams, runs after every member is; and the destructor's body has
  // given back the pieces that use it before it is destroyed, first of the members.
  FdStreams streams_;
};

alignas(PlatformSystem) std::byte g_system_storage[sizeof(PlatformSystem)];

// Gives each standard descriptor (0, 1, 2) that is closed a descriptor that refuses its
// direction: /dev/null open for writing as the standard input, so that every read fails with
// EBADF, and open for reading as the standard output and error, so that every write does. The
// run then sees exactly the closed stream (a read error ends the input, a refused write is
// reported at the end), and no descriptor it opens later (the pipe that looks at the input, the
// controlling terminal, the signal wake-up pipe) can get one of the numbers 0 to 2 and be taken
// for that stream. Without /dev/null (a bare chroot) a pipe's end of the same direction does.
void FillClosedStandardDescriptors() {
  const unsigned closed = sys::ClosedStandardDescriptors();
  for (int fd = 0; fd <= 2; ++fd) {
    if ((closed & (1u << fd)) == 0) continue;
    const int direction = fd == 0 ? O_WRONLY : O_RDONLY;
    int filler = ::open("/dev/null", direction | O_NOCTTY);
    if (filler < 0) {
      int ends[2];
      if (::pipe(ends) != 0) continue;
      filler = fd == 0 ? ends[1] : ends[0];
      const int other = fd == 0 ? ends[0] : ends[1];
      if (other != fd) ::close(other);  // when it is `fd` itself, the dup2 below replaces it
    }
    if (filler != fd) {
      (void)::dup2(filler, fd);
      ::close(filler);
    }
  }
}

}  // namespace

void StartProcess() { StartEndingSignals(); }

void EndStartup() { SetEndingSteps({}); }

int WriteStandardOutput(std::string_view bytes) { return WriteFully(1, bytes.data(), bytes.size()); }

SystemHandle OpenSystem() {
  FillClosedStandardDescriptors();
  return SystemHandle(new (g_system_storage) PlatformSystem);
}

}  // namespace torvek::platform
