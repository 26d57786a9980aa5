// Whole runs of the real program for tests: given bytes on the standard input and a given
// environment, the standard output and standard error captured through pipes.
//
// The program runs in a new session with no controlling terminal (setsid), so a run in
// StreamMode can never reach the developer's terminal, and with an environment that holds only
// what the test gives. A run that has not ended after a generous deadline is killed and reported
// as a hang; this is a guard against a test that never ends, not a timing check.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace torvek::testing {

// Where the program's standard output goes.
enum class OutputSink {
  Pipe,        // captured in full
  DevFull,     // /dev/full: every write is refused with ENOSPC
  ClosedPipe,  // a pipe whose reader takes `read_limit` bytes and then closes it
};

struct RunOptions {
  std::vector<std::string> environment;  // "NAME=value" entries, in this order; nothing else
  std::vector<std::string> arguments;    // after the program's name
  OutputSink sink = OutputSink::Pipe;
  std::size_t read_limit = 0;  // for ClosedPipe
  // When >= 0, the standard input (a file, a pipe or a socket the test holds, shared with the
  // test as a shell shares it between commands); `input` is then not used.
  int input_fd = -1;
  // Standard descriptors (0, 1, 2) closed when the program starts, as `torvek >&-` leaves them.
  std::vector<int> closed;
  // Signals that start ignored, as a parent that ignores them leaves them (trap '' PIPE).
  std::vector<int> ignored;
  std::chrono::seconds deadline{20};
};

struct RunResult {
  std::string out;      // standard output (for ClosedPipe: what was read before closing)
  std::string err;      // standard error (an emulator's own reports taken out)
  bool exited = false;  // ended by exit(); `status` is its status
  int status = -1;
  int signal = 0;     // the signal that ended it, when it did not exit
  bool hung = false;  // killed at the deadline
};

// The program under test: TORVEK_BINARY, or another build of it that the environment names
// (TORVEK_TEST_BINARY: the Windows build's torvek.exe through Wine, a release's static program,
// run these same tests).
std::string BinaryUnderTest();

// Runs the program under test once. Writes `input` to its standard input (concurrently with
// reading its output, so inputs and outputs of any size pass) and closes it.
RunResult RunBinary(std::string_view input, const RunOptions& options = {});

// Where the standard output of a LiveRun goes.
enum class LiveOutput {
  Pipe,
  File,      // a temporary file, read as it grows
  Terminal,  // a pseudo-terminal of 80 x 25 (not the controlling terminal): ScreenMode
};

// A run of the program that the test talks to while it runs, as a front end or a script would:
// its standard input is a pipe that the test writes into when it likes (or a descriptor the test
// gives), its standard output a pipe, a file or a pseudo-terminal that the test reads as it
// fills. Same environment rule as RunBinary (only `environment`), a new session, no core dumps;
// the signals in `ignored` start ignored, as nohup leaves SIGHUP.
class LiveRun {
 public:
  explicit LiveRun(LiveOutput output, int input_fd = -1, std::vector<std::string> environment = {},
                   std::vector<int> ignored = {});
  ~LiveRun();  // a process still running is killed
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Writes to the standard input pipe (not for a given input_fd).
  void Write(std::string_view bytes);
  // Waits until the output, from where the last successful wait ended, holds `text`. False when
  // `limit` passes first or the output ends without it.
  bool WaitFor(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(10));
  // Waits until the process has used `cpu` of processor time (user and system), which tells that
  // it is deep inside a long computation. False when it ends or `limit` passes first.
  bool WaitForCpu(std::chrono::milliseconds cpu, std::chrono::seconds limit = std::chrono::seconds(10));
  // Sends `sig` to the process; 0, or the errno of kill()'s refusal.
  int Signal(int sig);
  // Everything the output holds now, read without waiting for more.
  const std::string& OutputNow();
  // How many bytes the output pipe holds that the test has not read (FIONREAD), for a reader
  // that keeps away on purpose; 0 for a file or a terminal.
  std::size_t OutputUnread() const;
  int pid() const { return pid_; }
  // Closes the input pipe, reads the output to its end and waits for the process (killed after
  // `deadline`, then reported as hung).
  RunResult Finish(std::chrono::seconds deadline = std::chrono::seconds(20));
  const std::string& output() const { return output_; }

 private:
  // Reads what the output holds now, waiting at most `wait_ms` for more. False at its end.
  bool ReadMore(int wait_ms);

  LiveOutput kind_;
  int pid_ = -1;
  int input_ = -1;          // the write end of the input pipe
  int output_fd_ = -1;      // the read end: pipe, file, pseudo-terminal master
  int error_fd_ = -1;       // the read end of the standard error pipe
  std::string file_path_;   // for File
  std::string output_;      // everything read so far
  std::size_t waited_ = 0;  // where the last successful WaitFor ended
  bool output_ended_ = false;
};

// The processor time (user and system) process `pid` has used, in milliseconds; -1 once it has
// ended (or cannot be read).
long long CpuMilliseconds(int pid);

// Whether process `pid` ignores signal `sig` (SigIgn in /proc/PID/status).
bool IgnoresSignal(int pid, int sig);

// `bytes` with control and non-ASCII bytes escaped (\r, \n, \x07, ...), for messages.
std::string Escaped(std::string_view bytes);

// Compares two byte strings and, when they differ, describes the first difference with some
// context on both sides (useful where the strings are megabytes long).
std::string FirstDifference(std::string_view expected, std::string_view actual);

}  // namespace torvek::testing
