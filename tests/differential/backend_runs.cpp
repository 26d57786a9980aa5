// Whole runs through the build's arithmetic backend, for comparing two builds run for run.
//
//   backend_runs [--seed S] [--count N]                 prints one line per run: its answers and
//                                                       its output, both escaped
//   backend_runs [--seed S] [--count N] --compare-with OTHER
//                                                       runs OTHER with the same seed and count
//                                                       (another build of this program, e.g. the
//                                                       other backend) and compares line by line
//
// The runs are made in-process, answers redirected (StreamMode, bytes as keys), so a run costs
// microseconds. The answers are drawn at random from forms that reach every part of the
// arithmetic: decimal numbers of every magnitude and digit count, hexadecimal ones, answers that
// are refused (and answered again), bounds with fractions, bases of both signs near and far from
// 1, factors that overflow, and now and then a run whose index stalls. With --compare-with the
// first difference is reported with the five answers of its run, and the exit status is 1.
#include <cinttypes>
#include <cmath>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arith/extended.hpp"
// An x87 build tells the x87's own rounding of FYL2X and F2XM1 from a fault by MPFR's correctly
// rounded results, where there is MPFR (the Windows build has none: there it is only ever the
// program that the comparing build runs).
#if !TORVEK_ARITHMETIC_SOFT && __has_include(<mpfr.h>)
#define TORVEK_RUNS_CLASSIFY 1
#else
#define TORVEK_RUNS_CLASSIFY 0
#endif
#if TORVEK_RUNS_CLASSIFY
#include "arith/soft/soft_backend.hpp"
#include "model/power_model.hpp"  // the correctly rounded FYL2X and F2XM1 (MPFR)
#endif
#include "number/number_scan.hpp"
#include "doubles/memory.hpp"
#include "platform/stream_keys.hpp"
#include "app/program.hpp"

namespace {

using namespace torvek;

class Answers {
 public:
  explicit Answers(std::uint64_t seed) : rng_(seed) {}

  // The bytes of one run's standard input: five answers, each ended by CR, some preceded by a
  // refused answer.
  std::string Next() {
    std::string input;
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
    if (Chance(1)) input += "1E39\r";                          // Overflow, then Redo from start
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

#if TORVEK_RUNS_CLASSIFY
// This processor's FYL2X and F2XM1 are not correctly rounded in a few per cent of cases (one unit
// in the last place of Extended); the software backend's are. A whole run whose power met such a
// case may print other digits, rightly. For a run whose outputs differ, recomputed from the run's
// accepted answers as its output echoes them: the first pass (counted from 0) where the x87's
// FYL2X or F2XM1 differs from the correctly rounded result (MPFR) while the software backend's
// gives it. None when there is no such pass: then the difference is a fault.
std::optional<long> PassWithX87Rounding(const std::string& output) {
  namespace x87 = arith::x87;
  namespace soft = arith::soft;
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
  x87::EstablishRunSettings();
  const x87::Extended magnitude = x87::Abs(x87::FromSingle(*a));
  const x87::HardwarePreparedLog2 log2_x87(magnitude);
  const soft::PreparedLog2 log2_soft(x87::ToBits(magnitude));
  // Whether the x87 rounds this pass's FYL2X or F2XM1 otherwise than correctly: 1 where it does
  // and the software backend does not, -1 where the software backend is off too (a fault), else 0.
  const auto x87_off = [&](x87::Extended exponent) {
    const x87::Extended y = x87::HardwareFyl2x(exponent, log2_x87);
    if (x87::IsZero(y)) return 0;  // |A| = 1: exact
    const model::Bits80 y_correct = model::CorrectFyl2x(bits80(x87::ToBits(exponent)), bits80(x87::ToBits(magnitude)));
    if (bits80(x87::ToBits(y)) != y_correct)
      return bits80(soft::Fyl2x(x87::ToBits(exponent), log2_soft)) == y_correct ? 1 : -1;
    const x87::Extended f = x87::Abs(x87::Subtract(y, x87::RoundToInteger(y)));
    if (x87::IsZero(f)) return 0;  // exact
    const model::Bits80 r_correct = model::CorrectF2xm1(bits80(x87::ToBits(f)));
    if (bits80(x87::ToBits(x87::HardwareF2xm1(f))) != r_correct)
      return bits80(soft::F2xm1(x87::ToBits(f))) == r_correct ? 1 : -1;
    return 0;
  };
  float n = *low;
  for (long pass = 0; arith::SingleLessOrEqual(n, *high) && pass < 100'000'000; ++pass) {
    const x87::Extended exponent = x87::FromSingle(n);
    const bool integral = x87::ToBits(x87::RoundToInteger(exponent)) == x87::ToBits(exponent);
    if (*a < 0 && !integral) break;  // error 5: the run ends at this pass, before any power
    if (!arith::SingleIsZero(n)) {
      const int off = x87_off(exponent);
      if (off != 0) return off > 0 ? std::optional<long>(pass) : std::nullopt;
    }
    const float next = x87::StepSingle(n);
    if (arith::SameSingle(next, n)) break;
    n = next;
  }
  return std::nullopt;
}
#endif

int Compare(const char* other, std::uint64_t seed, long count) {
  const std::string command = std::string(other) + " --seed " + std::to_string(seed) + " --count " + std::to_string(count);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::fprintf(stderr, "backend_runs: cannot run %s\n", other);
    return 2;
  }
  Answers answers(seed);
  std::vector<char> buffer(1 << 20);
  long run = 0;
  long explained = 0;  // differences the x87's own rounding of FYL2X or F2XM1 accounts for
  int status = 0;
  for (; run < count; ++run) {
    const std::string mine = RunLine(answers.Next());
    if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) == nullptr) {
      std::fprintf(stderr, "backend_runs: %s ended after %ld runs\n", other, run);
      status = 2;
      break;
    }
    std::string theirs = buffer.data();
    if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
    if (theirs != mine) {
      const std::size_t tab = mine.find('\t');
#if TORVEK_RUNS_CLASSIFY
      if (const std::optional<long> pass = PassWithX87Rounding(mine.substr(tab + 1))) {
        // Not a fault: reported, and the comparison goes on.
        ++explained;
        std::fprintf(stderr, "backend_runs: run %ld differs where the x87's FYL2X or F2XM1 is not correctly rounded (pass %ld)\n  answers: %s\n",
                     run, *pass, mine.substr(0, tab).c_str());
        continue;
      }
#endif
      std::fprintf(stderr,
                   "backend_runs: run %ld differs (seed %" PRIu64 ")\n  answers: %s\n  %s backend: %s\n  other: %s\n", run,
                   seed, mine.substr(0, tab).c_str(), arith::kBackendName, mine.substr(tab + 1).c_str(),
                   theirs.substr(theirs.find('\t') + 1).c_str());
      status = 1;
      break;
    }
  }
  ::pclose(pipe);
  if (status == 0)
    std::printf("backend_runs: %ld runs, identical output (%s and %s) but for %ld where the x87's FYL2X or F2XM1 is not correctly rounded\n",
                run - explained, arith::kBackendName, other, explained);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  long count = 1000;
  const char* other = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--count") == 0) count = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--compare-with") == 0) other = argv[i + 1];
  }
  if (other != nullptr) return Compare(other, seed, count);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in LF alone, as the comparing build reads them
#endif
  Answers answers(seed);
  std::string out;
  for (long run = 0; run < count; ++run) {
    out = RunLine(answers.Next());
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
