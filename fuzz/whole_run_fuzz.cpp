// Whole runs in-process with the fuzz bytes as a redirected standard input (StreamMode, bytes as
// keys). Whatever the bytes, the run must end in exactly one of its defined ends, with status 0:
//   - the result line: " \r\n" then "SUM=" and a number item, then "\r\n";
//   - an error report line "<message> in line 0 of module TORVEK   at address 0E6B:<site>" with
//     its line ends, the message and site fitting each other (62 at an input, 5 or 6 in the loop);
//   - "*Break*", with no line end after it.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/memory.hpp"
#include "platform/stream_io.hpp"
#include "run/ending.hpp"
#include "app/lifecycle.hpp"
#include "app/program.hpp"

namespace {

using namespace torvek;

[[noreturn]] void Fail(const char* what, std::string_view out) {
  const std::string_view tail = out.size() > 200 ? out.substr(out.size() - 200) : out;
  std::fprintf(stderr, "whole run: %s; output ends: \"%.*s\"\n", what, static_cast<int>(tail.size()), tail.data());
  std::abort();
}

bool IsNumberItem(std::string_view item) {
  // Sign position, 1 to 12 body characters of digits, ".", "E", "+", "-", then one blank.
  if (item.size() < 3 || item.size() > 14 || item.back() != ' ') return false;
  if (item.front() != ' ' && item.front() != '-') return false;
  for (const char c : item.substr(1, item.size() - 2))
    if (std::string_view("0123456789.E+-").find(c) == std::string_view::npos) return false;
  return true;
}

bool IsReport(std::string_view line) {
  using run::Site;
  const Site inputs[] = {Site::InputLowIndex, Site::InputHighIndex, Site::InputA, Site::InputB, Site::InputC};
  const Site loop[] = {Site::Power, Site::MultiplyB, Site::AddC, Site::AddSum, Site::StoreSum};
  for (const Site site : inputs)
    if (line == app::ErrorReportLine(run::kInputPastEnd, site)) return true;
  for (const Site site : loop)
    if (line == app::ErrorReportLine(run::kOverflow, site) ||
        (site == Site::Power && line == app::ErrorReportLine(run::kIllegalFunctionCall, site)))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemoryStreams streams(std::string(reinterpret_cast<const char*>(data), size), false, false);
  platform::MemoryScreen screen;
  platform::StreamKeyboard keyboard(streams);
  platform::MemoryProcess process;
  const int status = app::RunProgram(screen, keyboard, streams, process);
  const std::string_view out = streams.output();
  if (status != 0) Fail("exit status not 0", out);
  if (process.restores() != 1) Fail("console not restored exactly once", out);
  if (out.ends_with("*Break*")) return 0;
  if (!out.ends_with("\r\n")) Fail("no defined end", out);
  const std::string_view body = out.substr(0, out.size() - 2);
  const std::size_t start = body.rfind("\r\n");
  if (start == std::string_view::npos) Fail("no defined end", out);
  const std::string_view last = body.substr(start + 2);
  if (last.starts_with("SUM=")) {
    if (!body.substr(0, start).ends_with("\r\n ")) Fail("result line not after the blank line", out);
    if (!IsNumberItem(last.substr(4))) Fail("result line without a number item", out);
    return 0;
  }
  if (!IsReport(last)) Fail("last line is neither the result nor a report", out);
  return 0;
}
