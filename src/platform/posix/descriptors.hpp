// Writing to and waiting on file descriptors, as every POSIX piece of the platform does it.
//
// WriteFully: all the bytes or an error, whatever the descriptor (a pipe that takes a part, a
//   descriptor someone left in non-blocking mode, a write cut by a signal). Async-signal-safe:
//   the signal handlers that give the terminal back use it too.
// WaitReady: a wait until a descriptor is ready, taken up again after a signal.
#pragma once

#include <cstddef>

namespace torvek::platform {

// Writes all `count` bytes to `fd`, retrying after EINTR and waiting on a descriptor left in
// non-blocking mode. Returns 0, or the errno of the refusal (EIO for a write of nothing), after
// which the rest is lost.
int WriteFully(int fd, const void* bytes, std::size_t count);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), however often a signal interrupts.
void WaitReady(int fd, short events);

}  // namespace torvek::platform
