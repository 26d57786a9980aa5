// OpenSystem on Windows: the real platform of this process, from its standard handles.
//
// Standard output a console: the screen is drawn in it (ConsoleScreen on that handle). Otherwise
// the streams write to the handle, and the screen operations that StreamMode still makes
// (clearing, the echo of answers typed at the console) go to the process's console (CONOUT$)
// when it has one, else nowhere. Standard input a console: keys from its input records;
// otherwise the bytes of the stream as keys. The process (WindowsProcess) holds the console's
// modes and its way back, and settles the standard streams on a control event. Before the stream
// input waits, the screen's drawing and the stream's output are sent, so whoever feeds the input
// has seen everything asked of it.
#include "platform/system.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/stream_keys.hpp"
#include "platform/windows/console_keyboard.hpp"
#include "platform/windows/console_screen.hpp"
#include "platform/windows/console_session.hpp"
#include "platform/windows/handle_streams.hpp"

namespace torvek::platform {

namespace {

// The C runtime's standard streams in binary mode before main runs: what goes through them (the
// command line's answers, a message on the standard error) goes out byte for byte as well, with
// no CR put before each LF and no Ctrl+Z taken as an end. The run itself uses the handles.
const bool g_binary_streams = [] {
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  return true;
}();

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

class WindowsSystem final : public System {
 public:
  WindowsSystem() : streams_(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {
    HANDLE screen_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!streams_.output_is_console()) {
      console_out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
      screen_handle = console_out_;
    }
    ConsoleScreen* console_screen = nullptr;  // screen_ when it is a console
    if (IsConsole(screen_handle)) {
      auto screen = std::make_unique<ConsoleScreen>(screen_handle);
      console_screen = screen.get();
      screen_ = std::move(screen);
    } else {
      screen_handle = nullptr;
      screen_ = std::make_unique<NullScreen>();
    }
    streams_.set_wait_hook([this] {
      screen_->flush();
      streams_.flush();
    });
    HANDLE key_handle = streams_.input_is_console() ? GetStdHandle(STD_INPUT_HANDLE) : nullptr;
    process_ = std::make_unique<WindowsProcess>(key_handle, screen_handle, streams_);
    if (key_handle != nullptr) {
      ConsoleScreen* screen = console_screen;
      keyboard_ = std::make_unique<ConsoleKeyboard>(
          key_handle, [screen] { return screen != nullptr && screen->refresh(); }, process_->break_event());
    } else {
      keyboard_ = std::make_unique<StreamKeyboard>(streams_);
    }
  }

  ~WindowsSystem() override {
    // The console back first, then the pieces that use the handles, then the handle.
    process_.reset();
    keyboard_.reset();
    screen_.reset();
    if (console_out_ != INVALID_HANDLE_VALUE) CloseHandle(console_out_);
  }

  Screen& screen() override { return *screen_; }
  Keyboard& keyboard() override { return *keyboard_; }
  Streams& streams() override { return streams_; }
  Process& process() override { return *process_; }

 private:
  HandleStreams streams_;                      // first: the others depend on its classification of the streams
  HANDLE console_out_ = INVALID_HANDLE_VALUE;  // the console, opened for the screen of StreamMode
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<WindowsProcess> process_;
  std::unique_ptr<Keyboard> keyboard_;
};

alignas(WindowsSystem) std::byte g_system_storage[sizeof(WindowsSystem)];

}  // namespace

void StartProcess() {}

void EndStartup() {}

int WriteStandardOutput(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return EBADF;
    if (!WriteFile(out, bytes.data(), want, &written, nullptr)) return WriteErrorNumber(GetLastError());
    if (written == 0) return EIO;
    bytes.remove_prefix(written);
  }
  return 0;
}

SystemHandle OpenSystem() { return SystemHandle(new (g_system_storage) WindowsSystem); }

}  // namespace torvek::platform
