/*
 * Turns a bare descriptor number into a size query, where zero rows or columns count as no answer,
 * and a sink that ignores failed writes.
 */
#include "platform/posix/terminal_device.hpp"

#include <sys/ioctl.h>

#include "platform/posix/descriptors.hpp"

namespace torvek::platform {

ScreenSize TerminalSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return ScreenSize{ws.ws_row, ws.ws_col};
  return ScreenSize{};
}

TerminalRenderer::ByteSink DescriptorSink(int fd) {
  return [fd](std::string_view bytes) { (void)WriteFully(fd, bytes.data(), bytes.size()); };
}

}  // namespace torvek::platform
