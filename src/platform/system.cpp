// OpenSystem: the real platform of this process.
//
// For now every run uses the stream implementations: the standard streams as bytes, a screen
// that shows nothing, the standard input's bytes as keys and the process environment. The
// terminal implementations take the screen and keyboard over when a stream is a terminal.
#include "platform/system.hpp"

#include "platform/stream_io.hpp"

namespace torvek::platform {

namespace {

class StreamSystem final : public System {
 public:
  StreamSystem() : keyboard_(streams_) {}

  Screen& screen() override { return screen_; }
  Keyboard& keyboard() override { return keyboard_; }
  Streams& streams() override { return streams_; }
  Process& process() override { return process_; }

 private:
  FdStreams streams_;  // first: the keyboard reads through it
  NullScreen screen_;
  StreamKeyboard keyboard_;
  SystemProcess process_;
};

}  // namespace

std::unique_ptr<System> OpenSystem() { return std::make_unique<StreamSystem>(); }

}  // namespace torvek::platform
