#include "app/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/system.hpp"

#ifndef TORVEK_VERSION
#error "TORVEK_VERSION must hold the project's version"
#endif

namespace torvek::app {

namespace {

// The usage: what the program computes, how answers come from a file or a pipe, the options and
// the rules of the command line, the one environment variable, and where the manual is (on
// Windows: an example of its own shell, and the guide that comes with the program). The README
// and the man page say the same. Every line fits in 80 columns (a terminal's usual width).
constexpr std::string_view kUsage =
    "Usage: torvek [-h | --help | --version]\n"
    "\n"
    "The sum of a series whose term is A^n*B+C. torvek asks for the first and the\n"
    "last value of the index n (LOW INDEX, HIGH INDEX) and for A, B and C, adds the\n"
    "terms for n running up in steps of 1 and prints SUM= and the total. Every\n"
    "number is an IEEE 754 single; every intermediate result is formed in the x87\n"
    "80-bit extended format.\n"
    "\n"
    "Answers from a file or a pipe: each byte acts as a key, so every answer must\n"
    "end with a carriage return (byte 13), as typed at the keyboard; a line feed\n"
    "does nothing. torvek takes only the bytes its run uses; the rest stay for\n"
    "whatever reads next.\n"
#ifdef _WIN32
    "    torvek < answers.txt     (one answer a line: a Windows line end holds CR)\n"
#else
    "    printf '1\\r3\\r2\\r1\\r0\\r' | torvek\n"
#endif
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "Options may stand anywhere on the command line, long ones shortened to any\n"
    "prefix (--h, --vers); a lone -- ends them. The first of --help and --version\n"
    "answers and ends. torvek takes no other argument: an unknown option, or any\n"
    "argument that is no option (also after --), is refused with status 2.\n"
    "\n"
    "Environment:\n"
    "  NO87           a value that is not empty (or only blanks) is written first,\n"
    "                 on a line of its own\n"
    "\n"
#ifdef _WIN32
    "The guide: README.txt, beside torvek.exe\n";
#else
    "The manual: man torvek\n";
#endif

constexpr std::string_view kVersion = "torvek " TORVEK_VERSION "\n";

// Prints `text` on the standard output; 0, or 1 when refused, with a line on the standard error
// naming the error unless the reader has gone (EPIPE), as at the end of a run.
int Print(std::string_view text) {
  const int error = platform::WriteStandardOutput(text);
  if (error == 0) return 0;
  if (error != EPIPE) std::fprintf(stderr, "torvek: standard output: %s\n", std::strerror(error));
  return 1;
}

// One line on the standard error: what is wrong, and where to look.
int Refuse(const std::string& what) {
  std::fprintf(stderr, "torvek: %s (torvek --help tells the usage)\n", what.c_str());
  return 2;
}

// Built by appending: GCC 12 at -O2 takes "'" + std::string for an overlapping copy of an
// impossible size (a false -Wrestrict of that version's library).
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

enum class Option { Help, Version };

// The long option `name` (without its "--") names, as a whole or by a prefix; none when it
// names neither. A prefix cannot be ambiguous: the two names start with different letters.
std::optional<Option> LongOption(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (std::string_view("help").starts_with(name)) return Option::Help;
  if (std::string_view("version").starts_with(name)) return Option::Version;
  return std::nullopt;
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const argv[]) {
  // The first argument that is no option, refused once every option has been looked at: an
  // option after it still counts, as with other utilities.
  const char* operand = nullptr;
  bool options_ended = false;
  // POSIXLY_CORRECT set (to anything): the options end at the first operand, as getopt_long
  // has them then.
  const bool posixly_correct = std::getenv("POSIXLY_CORRECT") != nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (operand == nullptr) operand = argv[i];
      if (posixly_correct) break;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      // "--name" or "--name=value".
      const std::size_t equals = arg.find('=');
      const std::string_view named = arg.substr(0, equals);
      const std::optional<Option> option = LongOption(named.substr(2));
      if (!option) return Refuse("unknown option " + Quoted(named));
      const char* name = *option == Option::Help ? "--help" : "--version";
      if (equals != std::string_view::npos) return Refuse("option " + Quoted(name) + " takes no value");
      return Print(*option == Option::Help ? kUsage : kVersion);
    }
    // Short options, one or several after one "-": only -h, and the first letter decides (-h
    // prints the usage whatever follows it; any other letter is refused before those after it).
    if (arg[1] == 'h') return Print(kUsage);
    return Refuse("unknown option " + Quoted(arg.substr(0, 2)));
  }
  if (operand != nullptr) return Refuse("unexpected argument " + Quoted(operand));
  return std::nullopt;
}

}  // namespace torvek::app
