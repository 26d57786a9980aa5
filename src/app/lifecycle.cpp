// The edges of a run: the start (NO87 echo, Ctrl+C handling, arithmetic settings) and the one
// end sequence shared by the normal end, the error report and the break.
//
// Every end-of-run text is written as plain bytes, past the printing rules: in StreamMode
// straight into the standard output, in ScreenMode as a console shows plain bytes (ShowPlainBytes), starting
// at the print position. Starting at the print position rather than at the console's visible
// cursor is our choice: the screen then shows the same lines as the stream would, and the report
// never overwrites output printed after the last input line.
#include "app/lifecycle.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "arith/extended.hpp"
#include "endings/messages.hpp"

namespace torvek::app {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kModuleName = "TORVEK  ";  // 8 characters, the two blanks included
static_assert(kModuleName.size() == 8);
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kEndPromptText = "Hit any key to return to system";
static_assert(kEndPromptText.size() == 31);

// Four upper-case hexadecimal digits, leading zeros kept.
void AppendHex4(std::string& out, std::uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

// Plain bytes of the end of the run (and of the NO87 echo), to wherever OutputMode sends output.
void WritePlain(console::Output& output, std::string_view bytes) {
  if (output.mode() == console::OutputMode::StreamMode) {
    output.WriteRaw(bytes);
  } else {
    output.screen().ShowPlainBytes(bytes);
  }
}

// The value of NO87, leading blanks removed; empty when it is not set.
std::string_view No87Echo(const std::optional<std::string>& value) {
  if (!value) return {};
  const std::string_view text = *value;
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

void SleepFor(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

std::string ErrorReportLine(endings::ErrorNumber number, endings::Site site) {
  std::string line{endings::MessageText(number)};
  line += " in ";
  line += "line ";
  line += "0";  // every statement of the program carries line number 0
  line += " of ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  AppendHex4(line, endings::kCodeSegment);
  line += ':';
  AppendHex4(line, static_cast<std::uint16_t>(site));
  return line;
}

void StartRun(platform::Process& process, console::Output& output) {
  // Nothing is written before the echo: in StreamMode it is the first line of the stream.
  // `echo` views into `value`, which outlives its use here.
  const std::optional<std::string> value = process.variable("NO87");
  const std::string_view echo = No87Echo(value);
  if (!echo.empty()) {
    std::string line{echo};
    line += kLineEnd;
    WritePlain(output, line);
  }
  process.break_handling_off();
  arith::EstablishRunSettings();
}

int FinishRun(const endings::RunEnding& ending, console::Output& output, platform::Keyboard& keyboard,
              platform::Process& process, const PauseFunction& pause) {
  // 1. What the kind of end writes.
  switch (ending.kind) {
    case endings::EndKind::Normal: break;
    case endings::EndKind::Error: {
      std::string report{kLineEnd};
      report += ErrorReportLine(ending.number, ending.site);
      report += kLineEnd;
      WritePlain(output, report);
      break;
    }
    case endings::EndKind::Break:
      // Keys typed after the break key are dropped, so they do not reach whatever runs next.
      keyboard.discard_typeahead();
      WritePlain(output, kBreakText);  // no line end before or after it
      break;
  }

  // 2. The end prompt: only after an error or a break, and only with a user at the console on
  // both streams. Order fixed: shown, pause, typed-ahead keys dropped, one key waited for.
  platform::Streams& streams = output.streams();
  if (ending.kind != endings::EndKind::Normal && streams.input_is_console() && streams.output_is_console()) {
    std::string prompt{kLineEnd};
    prompt += kEndPromptText;
    WritePlain(output, prompt);
    output.Flush();
    pause(kEndPromptPause);
    keyboard.discard_typeahead();
    keyboard.wait_for_key();
    WritePlain(output, kLineEnd);
  }

  // 3. Everything out; the console back as it was.
  output.Flush();
  // In StreamMode the screen holds only the echo of typed answers; its cursor is left at the
  // start of a line of its own, so that whatever the terminal shows next does not stick to the
  // last answer (after a break it stands inside it).
  console::ScreenModel& screen = output.screen();
  if (output.mode() == console::OutputMode::StreamMode) {
    const console::ScreenPosition pos = screen.position();
    if (pos.col != 1 || pos.full) screen.NewLine();
  }
  screen.Finish();
  process.restore();

  // 4. The exit status. A refused write to the standard output is not the success a status of 0
  // would claim: it is named on standard error and the status is 1. A reader that closed the pipe
  // (EPIPE) wanted no more output; that needs no message, but the output is still incomplete.
  const int error = streams.write_error();
  if (error == 0) return 0;
  if (error != EPIPE) std::fprintf(stderr, "torvek: standard output: %s\n", std::strerror(error));
  return 1;
}

}  // namespace torvek::app
