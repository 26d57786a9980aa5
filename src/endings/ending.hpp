// The three ends of a run, as one non-local exit.
//
// RaiseError, BreakRun, EndOfInput and EndRun never return; each ends the run with a RunEnding.
// - An operation's error (RaiseError) is thrown. It is caught in exactly two places:
//   app::RunProgram, which carries out the end of the run (app/lifecycle.hpp), and the maker of
//   a block of the summation's passes (a worker thread, or the thread that adds while it waits),
//   which keeps the ending of the pass that failed in its block for the thread that adds, to be
//   thrown again when that pass's turn comes.
// - The ends the run meets in its own order, on the thread that runs it, with nothing made ahead
//   that could still come first (EndRun after the result, BreakRun and EndOfInput in the line
//   editor), go to the thread's Finisher when one is set (SetFinisher): the composition root's,
//   which carries out the end right there and ends the process, so that the run's usual ends
//   unwind nothing. With none set (the tests, the fuzzers, the page) they are thrown as an error
//   is, to the same catch. Either way the end carried out is the same one.
// The prompted input's conversion errors (6 and 13, answered with "Redo from start" instead of
// ending the run) never become a RunEnding: the number scanner reports them as values.
// RunEnding deliberately derives from nothing, so that no generic handler can swallow it.
#pragma once

#include <cstdint>

namespace torvek::endings {

// A run-time error's number, 1..255.
using ErrorNumber = std::uint8_t;

inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kTypeMismatch = 13;
inline constexpr ErrorNumber kInputPastEnd = 62;

// Every operation of the program that can fail, by its code offset, the second half of the
// address shown in an error report. The values are fixed, distinct, and rise in the order in
// which the operations stand in the program.
enum class Site : std::uint16_t {
  None = 0,
  InputLowIndex = 0x0047,
  InputHighIndex = 0x006C,
  InputA = 0x00A2,
  InputB = 0x00C7,
  InputC = 0x00EC,
  Power = 0x0141,
  MultiplyB = 0x0149,
  AddC = 0x014E,
  AddSum = 0x0153,
  StoreSum = 0x0158,
};

// Where the program's code lies: the first half of every reported address. One fixed value.
inline constexpr std::uint16_t kCodeSegment = 0x0E6B;

enum class EndKind : std::uint8_t { Normal, Error, Break };

struct RunEnding {
  EndKind kind = EndKind::Normal;
  ErrorNumber number = 0;  // for Error
  Site site = Site::None;  // for Error
};

// Where the ends a run meets in its own order go: it carries the end out and ends the process.
class Finisher {
 public:
  [[noreturn]] virtual void Finish(const RunEnding& ending) = 0;

 protected:
  ~Finisher() = default;
};
// The calling thread's finisher from now on (nullptr: none, the ends are thrown).
void SetFinisher(Finisher* finisher);
// A run's end met in the run's own order: to the finisher, else thrown.
[[noreturn]] void EndHere(const RunEnding& ending);

[[noreturn]] inline void RaiseError(ErrorNumber number, Site site) { throw RunEnding{EndKind::Error, number, site}; }
[[noreturn]] inline void BreakRun() { EndHere(RunEnding{EndKind::Break, 0, Site::None}); }
// The input ended before the answer asked for at `site` was complete ("Input past end of file").
[[noreturn]] inline void EndOfInput(Site site) { EndHere(RunEnding{EndKind::Error, kInputPastEnd, site}); }
[[noreturn]] inline void EndRun() { EndHere(RunEnding{EndKind::Normal, 0, Site::None}); }

}  // namespace torvek::endings
