// The thread count of the exhaustive programs: "--threads N" anywhere on the command line, else
// every core this process may run on (its affinity mask, which a container or taskset narrows:
// std::thread::hardware_concurrency() counts the machine's cores instead).
//
// TakeThreadsOption removes the option from argv (argc shrinks), so that the program reads its
// other arguments by position as before. It returns 0 for a count that is not a whole number of
// at least 1; the caller prints its usage then.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace torvek::exhaustive {

inline unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

inline unsigned TakeThreadsOption(int& argc, char** argv) {
  unsigned threads = UsableCores();
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    int used = 0;
    if (std::strcmp(argv[i], "--threads") == 0) {
      if (i + 1 >= argc) return 0;
      value = argv[i + 1];
      used = 2;
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      value = argv[i] + 10;
      used = 1;
    } else {
      continue;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (*value == '\0' || *end != '\0' || n == 0 || n > 4096) return 0;
    threads = static_cast<unsigned>(n);
    for (int j = i; j + used <= argc; ++j) argv[j] = argv[j + used];  // argv[argc] is null
    argc -= used;
    --i;
  }
  return threads;
}

}  // namespace torvek::exhaustive
