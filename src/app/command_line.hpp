// The command line of torvek: no arguments for a run; --help (-h) and --version answer and end.
//
// HandleCommandLine follows the rules of the common utilities (getopt_long's): an argument that
// begins with "-" is an option wherever it stands, until a lone "--", which ends the options;
// every other argument (a lone "-" too, and everything after "--") is an operand; with
// POSIXLY_CORRECT in the environment the options end at the first operand, as getopt_long's do. Long options
// may be shortened to any prefix (--h, --vers); short ones may be grouped. The options act in
// their order: the first --help (or -h) prints the usage on the standard output, the first
// --version prints "torvek " and the version, and that ends it with status 0 (1 when the
// standard output refuses the text, with a line on the standard error naming the error, none
// when the reader has gone),
// whatever follows; an unknown option met before either, or a value given to one
// (--help=x), is refused. torvek takes no operand: once the options are looked at, the first
// operand is refused. A refusal is one line on the standard error and status 2, as shells'
// utilities do for a wrong command line. With no arguments (or only "--") nothing is printed
// and the run goes ahead.
#pragma once

#include <optional>

namespace torvek::app {

// The exit status when the command line has been answered; std::nullopt when the run is to go on.
std::optional<int> HandleCommandLine(int argc, const char* const argv[]);

}  // namespace torvek::app
