#include "platform/windows/console_session.hpp"

#include <atomic>
#include <csignal>

#include "platform/windows/console_screen.hpp"

namespace torvek::platform {

namespace {

// State shared with the control handler and the crash handlers. Written before the handler is
// installed (and the run's modes before they are set); the handlers only read it.
struct SavedConsole {
  HANDLE input = nullptr;   // the console input the keys come from, or null
  HANDLE output = nullptr;  // the console screen buffer drawn on, or null
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  bool have_input = false;
  bool have_output = false;
  bool have_cursor = false;
  HandleStreams* streams = nullptr;
};

SavedConsole g_saved;
HANDLE g_break_event = nullptr;
std::atomic<bool> g_run_modes{false};   // the run's modes hold (break_handling_off .. restore)
std::atomic<bool> g_given_back{false};  // the modes have been set back (once, by whoever is first)
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
void (*g_previous_abort)(int) = SIG_DFL;

// The saved modes back; true for the one caller that did it.
bool SetModesBack() {
  if (g_given_back.exchange(true)) return false;
  g_run_modes.store(false);
  if (g_saved.have_input) SetConsoleMode(g_saved.input, g_saved.input_mode);
  if (g_saved.have_output) SetConsoleMode(g_saved.output, g_saved.output_mode);
  return true;
}

// The last resort of a control event or a crash: the modes, the function-key line taken away,
// the cursor shown in its shape of the start at the start of the next line, so that whatever
// comes next starts on a line of its own.
void GiveBackFromHandler() {
  if (!SetModesBack()) return;
  if (!g_saved.have_output) return;
  BlankShownLastLine();
  if (g_saved.have_cursor) {
    CONSOLE_CURSOR_INFO shown = g_saved.cursor;
    shown.bVisible = TRUE;
    SetConsoleCursorInfo(g_saved.output, &shown);
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(g_saved.output, &info) && info.dwCursorPosition.Y + 1 < info.dwSize.Y)
    SetConsoleCursorPosition(g_saved.output, COORD{0, static_cast<SHORT>(info.dwCursorPosition.Y + 1)});
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && g_run_modes.load()) {
    if (g_break_event != nullptr) SetEvent(g_break_event);
    return TRUE;
  }
  GiveBackFromHandler();
  if (g_saved.streams != nullptr) g_saved.streams->settle();
  return FALSE;  // the system's own handler ends the process
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  GiveBackFromHandler();
  return g_previous_filter != nullptr ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int sig) {
  GiveBackFromHandler();
  std::signal(sig, g_previous_abort);
  std::raise(sig);
}

}  // namespace

std::string InCodePage(std::wstring_view text, UINT code_page) {
  std::string bytes;
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* lacking = utf8 ? nullptr : "?";
  for (std::size_t at = 0; at < text.size();) {
    const wchar_t c = text[at];
    if (c < 32 || c == 127) {
      bytes.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= 32 && text[end] != 127) ++end;
    const int length = static_cast<int>(end - at);
    const int size = WideCharToMultiByte(code_page, flags, text.data() + at, length, nullptr, 0, lacking, nullptr);
    if (size > 0) {
      const std::size_t start = bytes.size();
      bytes.resize(start + static_cast<std::size_t>(size));
      WideCharToMultiByte(code_page, flags, text.data() + at, length, bytes.data() + start, size, lacking, nullptr);
    } else {
      bytes.append(end - at, '?');  // a code page the system cannot convert to
    }
    at = end;
  }
  return bytes;
}

UINT ConsoleCodePage() {
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetOEMCP();
}

std::vector<std::string> WindowsEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  const UINT code_page = ConsoleCodePage();
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entries.push_back(InCodePage(text, code_page));
    entry += text.size() + 1;
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

WindowsProcess::WindowsProcess(HANDLE input, HANDLE output, HandleStreams& streams) {
  g_saved = SavedConsole{};
  g_saved.streams = &streams;
  if (input != nullptr && GetConsoleMode(input, &g_saved.input_mode)) {
    g_saved.input = input;
    g_saved.have_input = true;
    break_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  if (output != nullptr && GetConsoleMode(output, &g_saved.output_mode)) {
    g_saved.output = output;
    g_saved.have_output = true;
    g_saved.have_cursor = GetConsoleCursorInfo(output, &g_saved.cursor) != 0;
  }
  g_break_event = break_event_;
  g_run_modes.store(false);
  g_given_back.store(false);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
  if (g_saved.have_input || g_saved.have_output) {
    g_previous_filter = SetUnhandledExceptionFilter(OnCrash);
    g_previous_abort = std::signal(SIGABRT, OnAbort);
  }
}

WindowsProcess::~WindowsProcess() {
  restore();
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
  g_saved.streams = nullptr;
  g_break_event = nullptr;
  if (break_event_ != nullptr) CloseHandle(break_event_);
}

std::optional<std::string> WindowsProcess::variable(std::string_view name) {
  // Every entry converted, then the first of that name: the same entry whatever the conversion
  // makes of the others' characters.
  const std::vector<std::string> entries = WindowsEnvironment();
  const std::optional<std::string_view> value = EntryValue(entries, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

void WindowsProcess::break_handling_off() {
  if (!g_saved.have_input && !g_saved.have_output) return;  // no console: Ctrl+C ends the run as it would
  if (g_saved.have_input) {
    DWORD mode = g_saved.input_mode;
    mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                ENABLE_VIRTUAL_TERMINAL_INPUT);
    mode |= ENABLE_WINDOW_INPUT;
    SetConsoleMode(g_saved.input, mode);
  }
  if (g_saved.have_output) SetConsoleMode(g_saved.output, g_saved.output_mode | ENABLE_PROCESSED_OUTPUT);
  g_run_modes.store(true);
}

void WindowsProcess::restore() {
  if (restored_) return;
  restored_ = true;
  SetModesBack();
  if (g_saved.have_input || g_saved.have_output) {
    SetUnhandledExceptionFilter(g_previous_filter);
    std::signal(SIGABRT, g_previous_abort);
  }
}

}  // namespace torvek::platform
