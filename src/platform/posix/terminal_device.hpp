// A terminal reached through a file descriptor, as the renderers need it: its window size, and
// a sink that writes their bytes to it.
#pragma once

#include "platform/interfaces.hpp"
#include "platform/terminal_screen.hpp"

namespace torvek::platform {

// The window size of the terminal `fd` (TIOCGWINSZ); 80 x 25 when it reports none.
ScreenSize TerminalSize(int fd);

// A renderer's sink that writes each piece whole to `fd` (not owned; WriteFully): a terminal
// that refuses (hung up) loses the bytes, and the screen goes on.
TerminalRenderer::ByteSink DescriptorSink(int fd);

}  // namespace torvek::platform
