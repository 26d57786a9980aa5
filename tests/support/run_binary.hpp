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
  Pipe,       // captured in full
  DevFull,    // /dev/full: every write is refused with ENOSPC
  ClosedPipe, // a pipe whose reader takes `read_limit` bytes and then closes it
};

struct RunOptions {
  std::vector<std::string> environment;  // "NAME=value" entries, in this order; nothing else
  OutputSink sink = OutputSink::Pipe;
  std::size_t read_limit = 0;            // for ClosedPipe
  std::chrono::seconds deadline{20};
};

struct RunResult {
  std::string out;         // standard output (for ClosedPipe: what was read before closing)
  std::string err;         // standard error
  bool exited = false;     // ended by exit(); `status` is its status
  int status = -1;
  int signal = 0;          // the signal that ended it, when it did not exit
  bool hung = false;       // killed at the deadline
};

// Runs TORVEK_BINARY once. Writes `input` to its standard input (concurrently with reading its
// output, so inputs and outputs of any size pass) and closes it.
RunResult RunBinary(std::string_view input, const RunOptions& options = {});

// `bytes` with control and non-ASCII bytes escaped (\r, \n, \x07, ...), for messages.
std::string Escaped(std::string_view bytes);

// Compares two byte strings and, when they differ, describes the first difference with some
// context on both sides (useful where the strings are megabytes long).
std::string FirstDifference(std::string_view expected, std::string_view actual);

}  // namespace torvek::testing
