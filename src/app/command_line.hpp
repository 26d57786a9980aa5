// The command line of torvek: no arguments for a run; --help (-h) and --version answer and end.
//
// HandleCommandLine looks at the arguments in order. --help or -h prints the usage on the
// standard output, --version prints "torvek " and the version; both end with status 0 (1 when
// the standard output refuses the text, with a line on the standard error naming the error).
// Anything else (an unknown option, an argument: the program takes none) gets one line on the
// standard error and status 2, as shells' utilities do for a wrong command line. A lone "--"
// ends the options, as everywhere. With no arguments nothing is printed and the run goes ahead.
#pragma once

#include <optional>

namespace torvek::app {

// The exit status when the command line has been answered; std::nullopt when the run is to go on.
std::optional<int> HandleCommandLine(int argc, const char* const argv[]);

}  // namespace torvek::app
