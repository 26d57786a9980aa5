// Whole runs through the build's arithmetic backend, for comparing two builds run for run.
//
//   backend_runs [--seed S] [--first K] [--count N]    prints one line per run, runs K to K + N - 1
//                                                       of the seed's sequence: its answers and its
//                                                       output, both escaped
//   backend_runs [--seed S] [--count N] [--jobs J] --compare-with OTHER
//                                                       runs OTHER with the same seed and range
//                                                       (another build of this program, e.g. the
//                                                       other backend) and compares line by line,
//                                                       the N runs split into J ranges compared by
//                                                       J processes side by side
//
// The runs are made in-process, answers redirected (StreamMode, bytes as keys), so a run costs
// microseconds. The answers are drawn at random from forms that reach every part of the
// arithmetic: decimal numbers of every magnitude and digit count, hexadecimal ones, answers that
// are refused (and answered again), bounds with fractions, bases of both signs near and far from
// 1, factors that overflow, now and then a run whose index stalls, and one run in twenty whose
// printed sum is the power's last bits (bounds 0 and 1, C cancelling B + A B), where FYL2X or
// F2XM1 one unit off prints other bytes. Any difference between the
// two builds' bytes is a fault, reported with the five answers of its run (and, where this build's
// own FYL2X or F2XM1 is not correctly rounded in some pass of it, which pass: the cause on a build
// configured for the processor's instructions, a fault of the arithmetic on any other); the exit
// status is then 1.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cmath>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arith/extended.hpp"
// This build's FYL2X and F2XM1 are held to MPFR's correctly rounded results where there is MPFR
// (the Windows build has none: there it is only ever the program that the comparing build runs).
#if __has_include(<mpfr.h>)
#define TORVEK_RUNS_DIAGNOSE 1
#else
#define TORVEK_RUNS_DIAGNOSE 0
#endif
#if TORVEK_RUNS_DIAGNOSE
#include "model/power_model.hpp"  // the correctly rounded FYL2X and F2XM1 (MPFR)
#endif
#include "app/program.hpp"
#include "doubles/memory.hpp"
#include "number/number_scan.hpp"
#include "platform/stream_keys.hpp"

namespace {

using namespace torvek;

class Answers {
 public:
  explicit Answers(std::uint64_t seed) : rng_(seed) {}

  // Draws and drops the answers of `runs` runs: the sequence from run `runs` on.
  void Skip(long runs) {
    for (long k = 0; k < runs; ++k) Next();
  }

  // The bytes of one run's standard input: five answers, each ended by CR, some preceded by a
  // refused answer.
  std::string Next() {
    std::string input;
    if (Chance(5)) return LastBitRun();
    // Mostly a few dozen passes; now and then thousands; rarely a stalled index (about 2^24
    // passes that only add).
    const double low = Bound();
    const bool near = Chance(99.5);
    double high = low + (near ? Uniform(-3, 80) : Uniform(0, 20000));
    // An index at 2^24 or more in magnitude stalls, and a stalled run makes about 2^24 passes:
    // bounds stay below it but for a rare run.
    if (high > 16777215) high = 16777215;
    if (low < -16777216 && Chance(99)) high = low - 10;
    const bool stall = Chance(0.0005);
    Answer(input, stall ? "-3E38" : Decimal(low, 9, true));
    Answer(input, stall ? "3E38" : Decimal(high, 9, true));
    Answer(input, Base());
    Answer(input, Factor());
    Answer(input, Factor());
    return input;
  }

 private:
  bool Chance(double percent) { return std::uniform_real_distribution<double>(0, 100)(rng_) < percent; }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void Answer(std::string& input, const std::string& answer) {
    if (Chance(3)) {  // refused: Redo from start
      const bool comma = Chance(50);
      input += comma ? "1,2\r" : "12abc\r";
    }
    if (Chance(1)) input += "1E39\r";  // Overflow, then Redo from start
    input += answer;
    input += '\r';
  }

  // x written with `digits` significant digits (at least, when `keep` is set), in one of the
  // typed forms.
  std::string Decimal(double x, int digits, bool keep = false) {
    char text[64];
    switch (Int(0, 3)) {
      case 0: std::snprintf(text, sizeof text, "%.*g", digits, x); break;
      case 1: std::snprintf(text, sizeof text, "%.*E", digits - 1, x); break;
      case 2: {
        const int places = keep ? Int(digits, 20) : Int(0, 20);
        std::snprintf(text, sizeof text, "%.*e", places, x);
        break;
      }
      default: {
        const int places = keep ? Int(4, 12) : Int(0, 12);
        std::snprintf(text, sizeof text, "%.*f", places, x);
        break;
      }
    }
    std::string s = text;
    if (Chance(5)) {  // the D exponent letter, blanks inside, a type suffix
      for (char& c : s)
        if (c == 'e' || c == 'E') c = 'D';
    }
    if (Chance(5)) s.insert(s.size() / 2, " ");
    if (Chance(3)) s += "#";
    return s;
  }

  double Bound() {
    if (Chance(1)) return -Uniform(16777217, 16777300);  // steps of 2 and ties; most stall
    if (Chance(1)) return Uniform(16777100, 16777190);   // just below the stall
    if (Chance(3)) return Uniform(-16777000, 16777000);
    if (Chance(20)) return Uniform(-60, 60);
    return Int(-40, 40);
  }

  // A run whose printed sum is the power's last bits: bounds 0 and 1, a base with its last three
  // bits clear in [0.5, 1), [1, 2) or (-2, -1], a short factor B and C = -B (1 + A) / 2 (for
  // A < 0: B (|A| - 1) / 2), so that the sum is B (A^1 - A) as the arithmetic rounds it. The two
  // builds' FYL2X and F2XM1 must agree on every bit of A^1 to print the same bytes.
  std::string LastBitRun() {
    const int kind = Int(0, 2);
    const std::uint32_t fraction = static_cast<std::uint32_t>(rng_() & 0x7FFFF8u);
    const float magnitude = BitCast(((kind == 0 ? 0x3F000000u : 0x3F800000u) | fraction));
    const float a = kind == 2 ? -magnitude : magnitude;
    constexpr float kFactors[] = {1, 1, 1.5f, 1.25f, 0.75f, 3};
    const float b = kFactors[Int(0, 5)];
    const double m = magnitude;
    const double c = a < 0 ? b * (m - 1) / 2 : -b * (1 + m) / 2;
    char text[3][32];
    std::snprintf(text[0], sizeof text[0], "%.9g", static_cast<double>(a));
    std::snprintf(text[1], sizeof text[1], "%.9g", static_cast<double>(b));
    std::snprintf(text[2], sizeof text[2], "%.9g", c);
    std::string input;
    Answer(input, "0");
    Answer(input, "1");
    for (const char* t : text) Answer(input, t);
    return input;
  }
  static float BitCast(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // Every draw is its own statement: the order of a call's arguments (or of an operator's
  // operands) is the compiler's choice, and two builds must draw the same answers.
  static double Signed(bool negative, double magnitude) { return negative ? -magnitude : magnitude; }

  // A magnitude spread evenly on a logarithmic scale from e^lo to e^hi: a significand in [1, 2)
  // and a power of two, both exact. (The C library's exp is not: its last bit differs between
  // systems, and builds for two systems must draw the same answers.)
  double ExpOfUniform(double lo, double hi) {
    constexpr double kLog2E = 1.4426950408889634;  // 1 / ln 2
    const double significand = Uniform(1, 2);
    const int power = Int(static_cast<int>(std::floor(lo * kLog2E)), static_cast<int>(std::floor(hi * kLog2E)));
    return std::ldexp(significand, power);
  }

  std::string Base() {
    const int kind = Int(0, 9);
    if (kind == 0) return std::to_string(Int(-10, 10));
    if (kind == 1) {
      const bool above = Chance(50);
      const double fraction = Uniform(0, 1);
      const double offset = std::ldexp(fraction, -Int(1, 23));
      const double x = above ? 1 + offset : 1 - offset;
      return Decimal(x, Int(6, 20));
    }
    if (kind == 2) return "&H" + std::to_string(Int(0, 9)) + "F";
    if (kind == 3) {
      const double x = -Uniform(0.01, 20);
      return Decimal(x, Int(1, 9));
    }
    const bool negative = Chance(20);
    const double x = Signed(negative, ExpOfUniform(-20, 20));
    return Decimal(x, Int(1, 20));
  }

  std::string Factor() {
    const int kind = Int(0, 9);
    if (kind == 0) return "0";
    if (kind == 1) {  // near the top
      const bool negative = Chance(50);
      const double x = Signed(negative, ExpOfUniform(80, 88.7));
      return Decimal(x, 9);
    }
    if (kind == 2) {  // subnormal
      const bool negative = Chance(50);
      const double x = Signed(negative, ExpOfUniform(-103, -87));
      return Decimal(x, 9);
    }
    if (kind == 3) {
      const double x = Uniform(-1000, 1000);
      return Decimal(x, Int(1, 25));
    }
    const bool negative = Chance(50);
    const double x = Signed(negative, ExpOfUniform(-40, 40));
    return Decimal(x, Int(1, 12));
  }

  std::mt19937_64 rng_;
};

void Escape(std::string& out, const std::string& bytes) {
  for (const unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
}

// One run: "answers<TAB>output".
std::string RunLine(const std::string& input) {
  doubles::MemoryStreams streams(input, false, false);
  doubles::MemoryScreen screen;
  platform::StreamKeyboard keyboard(streams);
  doubles::MemoryProcess process;
  app::RunProgram(screen, keyboard, streams, process);
  std::string line;
  Escape(line, input);
  line += '\t';
  Escape(line, std::string(streams.output()));
  return line;
}

#if TORVEK_RUNS_DIAGNOSE
// For a run whose outputs differ, recomputed from the run's accepted answers as its output
// echoes them: the first pass (counted from 0) where this build's FYL2X or F2XM1 is not the
// correctly rounded result (MPFR), if there is one. It explains nothing away: it says where to
// look.
std::optional<long> PassWithIncorrectPrimitive(const std::string& output) {
  const auto bits80 = [](arith::ExtendedBits b) { return model::Bits80{b.significand, b.sign_exponent}; };
  const auto answer = [&](const std::string& prompt) -> std::optional<float> {
    const std::size_t at = output.rfind(prompt);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + prompt.size();
    const std::string text = output.substr(from, output.find('\r', from) - from);
    const number::NumberScan scan = number::ScanNumber(text, 0);
    if (scan.error != number::ScanError::None) return std::nullopt;
    return scan.value;
  };
  const std::optional<float> low = answer("LOW INDEX=? "), high = answer("HIGH INDEX=? "), a = answer("A=? ");
  if (!low || !high || !a || arith::SingleIsZero(*a)) return std::nullopt;
  const arith::RunSettingsScope settings;
  const arith::Extended magnitude = arith::Abs(arith::FromSingle(*a));
  const arith::PreparedLog2 log2_magnitude(magnitude);
  const auto incorrect = [&](arith::Extended exponent) {
    const arith::Extended y = arith::Fyl2x(exponent, log2_magnitude);
    if (bits80(arith::ToBits(y)) !=
        model::CorrectFyl2x(bits80(arith::ToBits(exponent)), bits80(arith::ToBits(magnitude))))
      return true;
    const arith::Extended f = arith::Abs(arith::Subtract(y, arith::RoundToInteger(y)));
    return bits80(arith::ToBits(arith::F2xm1(f))) != model::CorrectF2xm1(bits80(arith::ToBits(f)));
  };
  float n = *low;
  for (long pass = 0; arith::SingleLessOrEqual(n, *high) && pass < 100'000'000; ++pass) {
    const arith::Extended exponent = arith::FromSingle(n);
    const bool integral = arith::ToBits(arith::RoundToInteger(exponent)) == arith::ToBits(exponent);
    if (*a < 0 && !integral) break;  // error 5: the run ends at this pass, before any power
    if (!arith::SingleIsZero(n) && incorrect(exponent)) return pass;
    const float next = arith::StepSingle(n);
    if (arith::SameSingle(next, n)) break;
    n = next;
  }
  return std::nullopt;
}
#endif

// Runs `first` to `first + count - 1` of the seed's sequence here and in OTHER, line by line.
// Returns 0 when every line is the same, 1 at the first difference (reported), 2 when OTHER
// cannot be run or stops early.
int Compare(const char* other, std::uint64_t seed, long first, long count) {
  const std::string command = std::string(other) + " --seed " + std::to_string(seed) + " --first " +
                              std::to_string(first) + " --count " + std::to_string(count);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::fprintf(stderr, "backend_runs: cannot run %s\n", other);
    return 2;
  }
  Answers answers(seed);
  answers.Skip(first);
  std::vector<char> buffer(1 << 20);
  int status = 0;
  for (long run = first; run < first + count; ++run) {
    const std::string mine = RunLine(answers.Next());
    if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) == nullptr) {
      std::fprintf(stderr, "backend_runs: %s ended after %ld runs\n", other, run - first);
      status = 2;
      break;
    }
    std::string theirs = buffer.data();
    if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
    if (theirs != mine) {
      const std::size_t tab = mine.find('\t');
      std::string cause;
#if TORVEK_RUNS_DIAGNOSE
      if (const std::optional<long> pass = PassWithIncorrectPrimitive(mine.substr(tab + 1))) {
        cause = "  (pass " + std::to_string(*pass) + ": this build's FYL2X or F2XM1 is not correctly rounded" +
                (arith::kCorrectTranscendentals ? ", a fault of its arithmetic)\n"
                                                : ", as the processor's instructions it is configured for may be)\n");
      }
#endif
      std::fprintf(stderr,
                   "backend_runs: run %ld differs (seed %" PRIu64 ")\n  answers: %s\n  %s backend: %s\n  other: %s\n%s",
                   run, seed, mine.substr(0, tab).c_str(), arith::kBackendName, mine.substr(tab + 1).c_str(),
                   theirs.substr(theirs.find('\t') + 1).c_str(), cause.c_str());
      status = 1;
      break;
    }
  }
  ::pclose(pipe);
  return status;
}

// The comparison of runs 0 to count - 1 split into `jobs` ranges, each compared by a process of
// its own (one on Windows, where this build is only ever the program compared with); the worst
// status of them.
int CompareInJobs(const char* other, std::uint64_t seed, long count, int jobs) {
  jobs = static_cast<int>(std::clamp<long>(jobs, 1, std::max(1L, count)));
  int worst = 0;
#ifdef _WIN32
  jobs = 1;
  worst = Compare(other, seed, 0, count);
#else
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (int j = 0; j < jobs; ++j) {
    const long first = count * j / jobs, last = count * (j + 1) / jobs;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(Compare(other, seed, first, last - first));
    if (child < 0) {
      std::fprintf(stderr, "backend_runs: cannot start job %d\n", j);
      return 2;
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) {
      worst = 2;
    } else {
      worst = std::max(worst, WEXITSTATUS(status));
    }
  }
#endif
  if (worst == 0)
    std::printf("backend_runs: %ld runs in %d jobs, identical output (%s and %s)\n", count, jobs, arith::kBackendName,
                other);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  long first = 0, count = 1000;
  int jobs = 1;
  const char* other = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--first") == 0) first = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--count") == 0) count = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--jobs") == 0) jobs = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    else if (std::strcmp(argv[i], "--compare-with") == 0) other = argv[i + 1];
  }
  if (other != nullptr) return CompareInJobs(other, seed, count, jobs);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in LF alone, as the comparing build reads them
#endif
  Answers answers(seed);
  answers.Skip(first);
  std::string out;
  for (long run = 0; run < count; ++run) {
    out = RunLine(answers.Next());
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
