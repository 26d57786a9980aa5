// The traits of a terminal as its terminfo entry gives them.
//
// TerminfoTraits reads every control from the entry (libtinfo: setupterm, tigetstr, tigetflag,
// tigetnum, and tiparm as the traits' evaluator), except three that terminfo has no name for,
// which take their xterm (or Linux console) forms when the terminal can be addressed at all:
//   - the cursor shapes when the entry has no Ss: DECSCUSR (CSI 4 SP q underline, CSI 2 SP q
//     block, CSI 0 SP q default - DEC VT520, xterm ctlseqs); the Linux console instead gets its
//     own CSI ?2 c underline, CSI ?4 c lower half, CSI ?0 c default (console_codes(4)), as it
//     ignores DECSCUSR. Where Ss is DECSCUSR, the default shape is DECSCUSR 0 too, not the
//     entry's Se (a steady block in xterm's and tmux's entries): the terminal's own default;
//   - xterm's Alt-as-ESC mode (metaSendsEscape): CSI ?1036 s save, CSI ?1036 h set,
//     CSI ?1036 r restore (XTSAVE, DECSET, XTRESTORE - xterm ctlseqs).
//
// Which entry: the one TERM names. TERM unset or empty: none at all, so no control is sent and
// the dialogue runs line by line (a program started without a terminal description cannot know
// what the other end shows). A name the terminfo database does not know gets the vt100 entry:
// such a name almost always belongs to a newer terminal emulator whose entry is not installed
// here, and every one of them understands what a vt100 did.
#pragma once

#include "platform/terminal_traits.hpp"

namespace torvek::platform {

// The traits of the terminal TERM names (`term`, may be null).
TerminalTraits TerminfoTraits(const char* term);

}  // namespace torvek::platform
