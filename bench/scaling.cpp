// How the summation scales with the cores: one table of the longest run (for A = 1.0000001, and
// for A = -1.0000001, whose Sum has no grid), runs of 10^6, 10^5, 10^3 and 10 passes, for 1, 2, 4,
// 8 and all the cores this process may use, on this build's backend and (with --soft) on the
// software backend's build of this program; wall time and CPU time as ratios to the same run on
// one core. And the same with the machine busy: the first seven of the CPUs (or all, if fewer),
// two of them each held by a process that spins, against the first four alone.
//
//   scaling [--repeat N] [--soft PATH] [--cpus LIST]   the table (make bench-scaling)
//   scaling --measure RUN CPUS                         one measurement (what the table runs, in a
//                                                      process of its own)
//   scaling --spin CPU                                 a process that spins on CPU until killed
//
// Each measurement is a process of its own, pinned to the first k of the CPUs (its affinity mask,
// set as taskset sets it, then the program started again on them: by default the CPUs this
// process may use, in order, as taskset -c 0-(k-1);
// --cpus 2-9,11 names them, to leave out those that other work keeps busy), which runs the loop
// as the program does: SumSeries with as many workers as the cores it may use, less one. It
// prints the wall time and the CPU time of the process (every thread's) of the summation alone,
// twice: for its first call (cold: as a user's run meets it, in a process that has started no
// thread and touched none of the pipeline's memory), and for the shorter runs the medians of
// several timed chunks of calls after it (warm), so that a moment of other work on the machine
// moves them little; the longest runs are one call, cold. The measurements are interleaved: each
// round makes every (backend, run, cores) once, in turn, and the tables give the median of the
// rounds and the spread (least and greatest).
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "arith/extended.hpp"
#include "platform/threads.hpp"
#include "summation/summation.hpp"

extern char** environ;

namespace {

using torvek::summation::SeriesVariables;

struct Run {
  const char* name;   // on the command line
  const char* title;  // in the table
  float low, high, a;
  int chunks;  // timed chunks of a measurement after its first call: it gives their medians
  int runs;    // runs a chunk makes
  // A run too short to start a thread: it is pinned to the first of the CPUs whatever their
  // number, with the workers that number allows, so that its row compares the program with and
  // without workers allowed, not the CPUs the system chooses for it.
  bool threadless = false;
};
// B = 1, C = 0 for all; A = 1.0000001 (a power with a fraction in every pass, a Sum in a grid)
// but for the second, A = -1.0000001 (a Sum that changes binade in every pass: no grid).
constexpr Run kRuns[] = {
    {"longest", "longest run (-16777216..16777216)", -16777216.0f, 16777216.0f, 1.0000001f, 0, 1},
    {"longest-no-grid", "the same, A = -1.0000001", -16777216.0f, 16777216.0f, -1.0000001f, 0, 1},
    {"million", "10^6 passes (1..1000000)", 1.0f, 1000000.0f, 1.0000001f, 5, 1},
    {"hundred-thousand", "10^5 passes (1..100000)", 1.0f, 100000.0f, 1.0000001f, 21, 1},
    {"thousand", "10^3 passes (1..1000)", 1.0f, 1000.0f, 1.0000001f, 21, 200, true},
    {"ten", "10 passes (1..10)", 1.0f, 10.0f, 1.0000001f, 101, 2000, true},
};

double Seconds(timespec t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return Seconds(t);
}
double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return Seconds(t);
}

// A CPU list as taskset takes it: numbers and ranges, comma separated ("0-3,8").
std::vector<int> ParseCpus(const char* text) {
  std::vector<int> cpus;
  for (const char* p = text; *p != '\0';) {
    char* end;
    const long first = std::strtol(p, &end, 10);
    long last = first;
    if (end == p) return {};
    if (*end == '-') {
      p = end + 1;
      last = std::strtol(p, &end, 10);
      if (end == p) return {};
    }
    for (long c = first; c <= last; ++c) cpus.push_back(static_cast<int>(c));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return cpus;
}

std::string CpuList(const std::vector<int>& cpus, std::size_t count) {
  std::string text;
  char number[16];
  for (std::size_t k = 0; k < count; ++k) {
    std::snprintf(number, sizeof number, k ? ",%d" : "%d", cpus[k]);
    text.append(number);
  }
  return text;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `pinned`: the process runs on the CPUs already. Otherwise it pins itself and starts again, as
// taskset does: the system then places the program on one of them as at a user's start (a
// process that only sets its affinity stays on the CPU it was on, when that is one of them, busy
// or not).
int Measure(const Run& run, const std::vector<int>& cpus, char** argv, bool pinned) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) {
    CPU_SET(c, &set);
    if (run.threadless) break;
  }
  if (!pinned) {
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::perror("sched_setaffinity");
      return 1;
    }
    char again[] = "--measure-pinned";
    argv[1] = again;
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  torvek::arith::EstablishRunSettings();
  torvek::summation::SumOptions options;
  // As the program's main does: a worker for every core it may use, less one.
  options.workers = run.threadless ? static_cast<int>(cpus.size()) - 1 : torvek::platform::UsableCores() - 1;
  float sink = 0;
  auto sum = [&] {
    SeriesVariables vars;
    vars.LowIndex = run.low;
    vars.HighIndex = run.high;
    vars.A = run.a;
    vars.B = 1;
    torvek::summation::SumSeries(vars, options);
    sink += vars.Sum;
  };
  double wall = WallSeconds(), cpu = CpuSeconds();
  sum();
  const double first_wall = WallSeconds() - wall, first_cpu = CpuSeconds() - cpu;
  std::vector<double> walls, cpus_used;
  if (run.chunks == 0) {
    walls.push_back(first_wall);
    cpus_used.push_back(first_cpu);
  }
  for (int chunk = 0; chunk < run.chunks; ++chunk) {
    wall = WallSeconds();
    cpu = CpuSeconds();
    for (int k = 0; k < run.runs; ++k) sum();
    walls.push_back((WallSeconds() - wall) / run.runs);
    cpus_used.push_back((CpuSeconds() - cpu) / run.runs);
  }
  std::printf("%.9g %.9g %.9g %.9g %g\n", first_wall, first_cpu, Median(walls), Median(cpus_used), double(sink));
  return 0;
}

// A process of its own that spins on `cpu` until it is killed: the other work of a busy machine.
int Spin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return 1;
  std::atomic<unsigned> n{0};
  for (;;) n.fetch_add(1, std::memory_order_relaxed);
}

// A measurement: its first call (cold) and the medians after it (warm).
struct Sample {
  double wall = 0, cpu = 0, warm_wall = 0, warm_cpu = 0;
};

// The processes that keep two CPUs busy while they live.
class Spinners {
 public:
  Spinners(const std::string& program, const std::vector<int>& cpus) {
    for (const int cpu : cpus) {
      const std::string number = std::to_string(cpu);
      const char* argv[] = {program.c_str(), "--spin", number.c_str(), nullptr};
      pid_t pid;
      if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        pids_.push_back(pid);
    }
  }
  ~Spinners() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// One measurement in a process of its own.
bool Spawn(const std::string& program, const Run& run, const std::string& cpus, Sample& sample) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const char* argv[] = {program.c_str(), "--measure", run.name, cpus.c_str(), nullptr};
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::string out;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(out.c_str(), "%lf %lf %lf %lf", &sample.wall, &sample.cpu, &sample.warm_wall, &sample.warm_cpu) ==
             4;
}

std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  }
  return text;
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", load[0], load[1], load[2]);
  return text;
}

// A cell: the speed-up over the reference (its wall time over this one's) and the CPU time (this
// one's over the reference's), medians of the rounds' ratios, with their least and greatest.
std::string Cell(const std::vector<Sample>& reference, const std::vector<Sample>& samples, bool warm) {
  std::vector<double> speed, cpu;
  for (std::size_t round = 0; round < samples.size(); ++round) {
    const Sample& r = reference[round];
    const Sample& s = samples[round];
    speed.push_back(warm ? r.warm_wall / s.warm_wall : r.wall / s.wall);
    cpu.push_back(warm ? s.warm_cpu / r.warm_cpu : s.cpu / r.cpu);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f), CPU %.2f", Median(speed),
                *std::min_element(speed.begin(), speed.end()), *std::max_element(speed.begin(), speed.end()),
                Median(cpu));
  return text;
}

int Table(int repeat, const std::vector<std::pair<std::string, std::string>>& backends, const std::vector<int>& cpus) {
  const int all = static_cast<int>(cpus.size());
  std::vector<int> cores;
  for (const int c : {1, 2, 4, 8, all})
    if (c <= all && (cores.empty() || c > cores.back())) cores.push_back(c);
  // The busy machine: the first seven CPUs (or all), the last two of them held by spinners,
  // against the first four free. Only with six CPUs or more.
  const int seven = std::min(all, 7);
  const bool busy = seven >= 6;
  const std::vector<int> held = busy ? std::vector<int>{cpus[seven - 2], cpus[seven - 1]} : std::vector<int>{};
  const std::size_t kinds = backends.size() * std::size(kRuns);
  // samples[kind][cores][round]; busy_samples[kind][0: four free, 1: seven with two held][round]
  std::vector<std::vector<std::vector<Sample>>> samples(kinds, std::vector<std::vector<Sample>>(cores.size()));
  std::vector<std::vector<std::vector<Sample>>> busy_samples(kinds, std::vector<std::vector<Sample>>(2));
  std::printf("CPUs, in the order taken: %s\nload average before: %s\n", CpuList(cpus, cpus.size()).c_str(),
              LoadAverage().c_str());
  std::fflush(stdout);
  for (int round = 0; round < repeat; ++round) {
    for (std::size_t b = 0; b < backends.size(); ++b) {
      for (std::size_t r = 0; r < std::size(kRuns); ++r) {
        const std::size_t kind = b * std::size(kRuns) + r;
        for (std::size_t c = 0; c < cores.size(); ++c) {
          Sample s;
          if (!Spawn(backends[b].second, kRuns[r], CpuList(cpus, static_cast<std::size_t>(cores[c])), s)) {
            std::fprintf(stderr, "scaling: the measurement by %s failed\n", backends[b].second.c_str());
            return 1;
          }
          samples[kind][c].push_back(s);
        }
        if (!busy || kRuns[r].threadless) continue;
        Sample four, loaded;
        bool measured = Spawn(backends[b].second, kRuns[r], CpuList(cpus, 4), four);
        {
          const Spinners spinners(backends[0].second, held);
          measured = measured &&
                     Spawn(backends[b].second, kRuns[r], CpuList(cpus, static_cast<std::size_t>(seven)), loaded);
        }
        if (!measured) {
          std::fprintf(stderr, "scaling: the busy measurement by %s failed\n", backends[b].second.c_str());
          return 1;
        }
        busy_samples[kind][0].push_back(four);
        busy_samples[kind][1].push_back(loaded);
      }
    }
    std::fprintf(stderr, "scaling: round %d of %d done\n", round + 1, repeat);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());

  for (const bool warm : {false, true}) {
    std::printf("\n%s\n\n| run | backend | 1 core: wall, CPU |",
                warm ? "Warm: the median of the calls after the first in the same process (the shorter runs)."
                     : "Cold: the first call of a process, as a user's run meets it.");
    for (std::size_t c = 1; c < cores.size(); ++c) std::printf(" %d cores |", cores[c]);
    std::printf("\n|---|---|---|");
    for (std::size_t c = 1; c < cores.size(); ++c) std::printf("---|");
    std::printf("\n");
    for (std::size_t r = 0; r < std::size(kRuns); ++r) {
      if (warm && kRuns[r].chunks == 0) continue;  // one call: cold alone
      for (std::size_t b = 0; b < backends.size(); ++b) {
        const auto& kind = samples[b * std::size(kRuns) + r];
        std::vector<double> wall1, cpu1;
        for (const Sample& s : kind[0]) {
          wall1.push_back(warm ? s.warm_wall : s.wall);
          cpu1.push_back(warm ? s.warm_cpu : s.cpu);
        }
        std::printf("| %s | %s | %s, %s |", b == 0 ? kRuns[r].title : "", backends[b].first.c_str(),
                    Duration(Median(wall1)).c_str(), Duration(Median(cpu1)).c_str());
        for (std::size_t c = 1; c < cores.size(); ++c) std::printf(" %s |", Cell(kind[0], kind[c], warm).c_str());
        std::printf("\n");
      }
    }
  }
  if (busy) {
    std::printf(
        "\nBusy: %d CPUs (%s), %s and %s each held by a process that spins, against the first four of "
        "them alone (%s); cold, the first call.\n\n| run | backend | 4 free: wall, CPU | %d with 2 busy |\n"
        "|---|---|---|---|\n",
        seven, CpuList(cpus, static_cast<std::size_t>(seven)).c_str(), std::to_string(held[0]).c_str(),
        std::to_string(held[1]).c_str(), CpuList(cpus, 4).c_str(), seven);
    for (std::size_t r = 0; r < std::size(kRuns); ++r) {
      if (kRuns[r].threadless) continue;
      for (std::size_t b = 0; b < backends.size(); ++b) {
        const auto& kind = busy_samples[b * std::size(kRuns) + r];
        std::vector<double> wall4, cpu4;
        for (const Sample& s : kind[0]) {
          wall4.push_back(s.wall);
          cpu4.push_back(s.cpu);
        }
        std::printf("| %s | %s | %s, %s | %s |\n", b == 0 ? kRuns[r].title : "", backends[b].first.c_str(),
                    Duration(Median(wall4)).c_str(), Duration(Median(cpu4)).c_str(),
                    Cell(kind[0], kind[1], false).c_str());
      }
    }
  }
  std::printf(
      "\nEach cell: the speed-up over the reference (one core; in the busy table the four free CPUs): "
      "the median of %d interleaved rounds, their least and greatest in brackets, and the CPU time of all "
      "threads over the reference's.\n",
      repeat);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--spin") == 0) return Spin(std::atoi(argv[2]));
  if (argc == 4 && (std::strcmp(argv[1], "--measure") == 0 || std::strcmp(argv[1], "--measure-pinned") == 0)) {
    const std::vector<int> cpus = ParseCpus(argv[3]);
    for (const Run& run : kRuns)
      if (std::strcmp(argv[2], run.name) == 0 && !cpus.empty())
        return Measure(run, cpus, argv, std::strcmp(argv[1], "--measure-pinned") == 0);
    std::fprintf(stderr, "scaling: no run %s on CPUs %s\n", argv[2], argv[3]);
    return 2;
  }
  // The CPUs this process may use, in order.
  std::vector<int> cpus;
  {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  int repeat = 5;
  std::vector<std::pair<std::string, std::string>> backends = {{torvek::arith::kBackendName, "/proc/self/exe"}};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--soft") == 0 && i + 1 < argc) {
      backends.emplace_back("soft", argv[++i]);
    } else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc && !(cpus = ParseCpus(argv[++i])).empty()) {
    } else {
      std::fprintf(stderr,
                   "usage: scaling [--repeat N] [--soft PATH] [--cpus LIST]\n       scaling --measure RUN CPUS\n");
      return 2;
    }
  }
  // /proc/self/exe names this program in the children too, once resolved here.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  backends[0].second = self;
  return Table(repeat, backends, cpus);
}
