// The parameterised controls of the page's build, which has no terminfo (tiparm) to evaluate
// the traits' cup and csr: the page's terminal is always the xterm of XtermTraits.
#include "platform/terminal_traits.hpp"
#include "platform/web/xterm_traits.hpp"

namespace torvek::platform {

std::string TerminalTraits::CursorTo(int row, int col) const {
  return cup.empty() ? std::string{} : XtermCursorTo(row, col);
}

std::string TerminalTraits::Region(int top, int bottom) const {
  return csr.empty() ? std::string{} : XtermRegion(top, bottom);
}

}  // namespace torvek::platform
