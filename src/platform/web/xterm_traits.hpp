// The terminal of the web page: an xterm (the page's terminal component emulates one).
//
// A page has no terminfo database, so the traits the renderer draws with are written out here:
// the controls of the xterm-256color entry, exactly as TerminfoTraits reads them from terminfo
// on a terminal (a native test compares the two field by field, and the parameterised controls
// over the whole screen), with an evaluator of its own for the two parameterised ones (a page
// has no tiparm): the cursor shapes from its Ss, the Alt mode in the form TerminfoTraits gives
// every xterm. The shape that gives the cursor back is DECSCUSR 0, the terminal's own default,
// as TerminfoTraits gives it for every entry whose Ss is DECSCUSR (the entry's Se, DECSCUSR 2, a
// steady block, would assume a terminal that started with one; the page's starts with the
// console's underline). Every byte the page's terminal gets is the one a terminal with
// TERM=xterm-256color gets.
#pragma once

#include "platform/terminal_traits.hpp"

namespace torvek::platform {

// The traits of the page's xterm.
TerminalTraits XtermTraits();

}  // namespace torvek::platform
