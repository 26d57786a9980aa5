/*
 * Writes in a loop that survives signals and partial writes, and polls whenever the descriptor is
 * full.
 */
#include "platform/posix/descriptors.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace torvek::platform {

void WaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  // A failure other than EINTR also ends the wait, so returning does not prove readiness.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

int WriteFully(int fd, const void* bytes, std::size_t count) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n > 0) {
      // If 3 of 10 bytes went out, the next write starts at byte 3 with 7 left.
      data += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitReady(fd, POLLOUT);
    } else {
      return n < 0 ? errno : EIO;  // a write of nothing would repeat for ever
    }
  }
  return 0;
}

}  // namespace torvek::platform
