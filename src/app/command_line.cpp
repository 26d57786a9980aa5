#include "app/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef TORVEK_VERSION
#error "TORVEK_VERSION must hold the project's version"
#endif

namespace torvek::app {

namespace {

// The usage: what the program computes, how answers come from a file or a pipe, the options, the
// one environment variable, and where the manual is. The README and the man page say the same.
constexpr std::string_view kUsage =
    "Usage: torvek [--help | --version]\n"
    "\n"
    "The sum of a series whose term is A^n*B+C. torvek asks for the first and the last\n"
    "value of the index n (LOW INDEX, HIGH INDEX) and for A, B and C, adds the terms for n\n"
    "running up in steps of 1 and prints SUM= and the total. Every number is an IEEE 754\n"
    "single; every intermediate result is formed in the x87 80-bit extended format.\n"
    "\n"
    "Answers from a file or a pipe: each byte acts as a key, so every answer must end with\n"
    "a carriage return (byte 13), as typed at the keyboard; a line feed does nothing.\n"
    "torvek takes only the bytes its run uses; the rest stay for whatever reads next.\n"
    "    printf '1\\r3\\r2\\r1\\r0\\r' | torvek\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  NO87           a value that is not empty (or only blanks) is written first, on a\n"
    "                 line of its own\n"
    "\n"
    "The manual: man torvek\n";

constexpr std::string_view kVersion = "torvek " TORVEK_VERSION "\n";

// Prints `text` on the standard output; 0, or 1 with a line on the standard error when refused.
int Print(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fprintf(stderr, "torvek: standard output: %s\n", std::strerror(errno));
  return 1;
}

int Refuse(const char* what, const char* argument) {
  std::fprintf(stderr, "torvek: %s '%s' (torvek --help tells the usage)\n", what, argument);
  return 2;
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Print(kUsage);
    if (arg == "--version") return Print(kVersion);
    if (arg == "--") {
      if (i + 1 < argc) return Refuse("unexpected argument", argv[i + 1]);
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') return Refuse("unknown option", argv[i]);
    return Refuse("unexpected argument", argv[i]);
  }
  return std::nullopt;
}

}  // namespace torvek::app
