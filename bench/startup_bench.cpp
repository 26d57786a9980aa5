// Start-up and a whole small run of the real program through pipes, against a minimal C program
// that makes the same reads and writes (bench/minimal_run.c, compiled here at run time with cc,
// linked the ordinary way: no libm).
//
// Each iteration spawns the program, writes its answers into a pipe, reads its output to the end
// and waits for it. "Startup" gives no input at all (banner, first prompt, the end-of-input report);
// "TypicalRun" gives the answers 1, 3, 2, 1, 0; "LongAnswer" 0, 3, 2, 1, 0 with the first answer
// 100,000 zeros long (torvek keeps 240 of them and rings a bell for every refused group), which
// shows what the input costs when it is taken through a pipe only as far as it is used. The
// "Ratio" benchmarks alternate the two programs and report torvek's time over the minimal
// program's as the counter `ratio`.
//
// The program is TORVEK_BINARY from the environment, else ../torvek next to this benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kTypicalAnswers = "1\r3\r2\r1\r0\r";
const std::string kLongAnswers = std::string(100000, '0') + "\r3\r2\r1\r0\r";

std::string TorvekPath() {
  if (const char* path = std::getenv("TORVEK_BINARY")) return path;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "torvek").string();
}

// Compiles minimal_run.c (its path given by the build) once per process into a temporary file.
std::string MinimalPath() {
  static const std::string path = [] {
    const fs::path source = TORVEK_MINIMAL_RUN_SOURCE;
    const fs::path binary = fs::temp_directory_path() / ("torvek_minimal_run_" + std::to_string(::getpid()));
    const std::string command = "cc -O2 -o '" + binary.string() + "' '" + source.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot compile " + source.string());
    std::atexit([] { fs::remove(fs::temp_directory_path() / ("torvek_minimal_run_" + std::to_string(::getpid()))); });
    return binary.string();
  }();
  return path;
}

// One run of `binary` with `input` on its standard input; returns the bytes of its output.
std::size_t RunOnce(const std::string& binary, const std::string& input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("spawn " + binary);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // One write, then the end of the input. The long answer is more than a pipe holds: the write
  // waits for the program to read, which it does, its output being far smaller than a pipe.
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write");
  ::close(in[1]);
  char buffer[4096];
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return total;
}

void Run(benchmark::State& state, const std::string& binary, const std::string& input) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes += RunOnce(binary, input);
  state.counters["out_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void Ratio(benchmark::State& state, const std::string& input) {
  const std::string torvek = TorvekPath();
  const std::string minimal = MinimalPath();
  using Clock = std::chrono::steady_clock;
  Clock::duration torvek_time{}, minimal_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    RunOnce(torvek, input);
    auto t1 = Clock::now();
    RunOnce(minimal, input);
    auto t2 = Clock::now();
    torvek_time += t1 - t0;
    minimal_time += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["torvek_us"] = std::chrono::duration<double, std::micro>(torvek_time).count() / n;
  state.counters["minimal_us"] = std::chrono::duration<double, std::micro>(minimal_time).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(torvek_time).count() /
                            std::chrono::duration<double>(minimal_time).count();
}

void BM_TorvekStartup(benchmark::State& state) { Run(state, TorvekPath(), ""); }
void BM_MinimalStartup(benchmark::State& state) { Run(state, MinimalPath(), ""); }
void BM_TorvekTypicalRun(benchmark::State& state) { Run(state, TorvekPath(), kTypicalAnswers); }
void BM_MinimalTypicalRun(benchmark::State& state) { Run(state, MinimalPath(), kTypicalAnswers); }
void BM_TorvekLongAnswer(benchmark::State& state) { Run(state, TorvekPath(), kLongAnswers); }
void BM_StartupRatio(benchmark::State& state) { Ratio(state, ""); }
void BM_TypicalRunRatio(benchmark::State& state) { Ratio(state, kTypicalAnswers); }
void BM_LongAnswerRatio(benchmark::State& state) { Ratio(state, kLongAnswers); }

BENCHMARK(BM_TorvekStartup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinimalStartup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorvekTypicalRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinimalTypicalRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupRatio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalRunRatio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorvekLongAnswer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongAnswerRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
