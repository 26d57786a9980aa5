// The terminal of the web page: an xterm (the page's terminal component emulates one).
//
// A page has no terminfo database, so the traits the renderer draws with are written out here:
// the controls of the xterm-256color entry, exactly as TerminalTraits::ForTerm reads them from
// terminfo on a terminal (a native test compares the two field by field, and the parameterised
// controls over the whole screen): the cursor shapes from its Ss, the Alt mode in the form
// ForTerm gives every xterm. The shape that gives the cursor back is DECSCUSR 0, the terminal's
// own default, as ForTerm gives it for every entry whose Ss is DECSCUSR (the entry's Se,
// DECSCUSR 2, a steady block, would assume a terminal that started with one; the page's starts
// with the console's underline). Every byte the page's terminal gets is the one a terminal with
// TERM=xterm-256color gets.
#pragma once

#include <string>

#include "platform/terminal_traits.hpp"

namespace torvek::platform {

// The traits of the page's xterm. CursorTo and Region of the result format the controls of
// XtermCursorTo and XtermRegion in the page's build, which has no terminfo to evaluate them.
TerminalTraits XtermTraits();

// cup of xterm-256color, "\E[%i%p1%d;%p2%dH", for row and col counted from 1 (CUP, ECMA-48).
std::string XtermCursorTo(int row, int col);
// csr of xterm-256color, "\E[%i%p1%d;%p2%dr", for top and bottom counted from 1 (DECSTBM).
std::string XtermRegion(int top, int bottom);

}  // namespace torvek::platform
