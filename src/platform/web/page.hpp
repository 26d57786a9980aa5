// The bridge between the program and the page that shows it.
//
// The program runs in a Web Worker of the page (web/worker.js); these calls are its only ties to
// the page. Bytes for the terminal go out as they are given; typed bytes arrive as the page's
// terminal component produced them (UTF-8, the sequences an xterm sends), queued by the worker
// until taken. Waiting for them suspends the program (Asyncify) and gives the worker's event loop
// back, so the page goes on while a key is awaited and the typed bytes can arrive at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvek::platform::page {

// Hands bytes to the page's terminal, in order.
void Write(std::string_view bytes);
// Moves up to `max` typed bytes that have arrived into `out`; returns how many (0: none yet).
std::size_t TakeInput(std::uint8_t* out, std::size_t max);
// Suspends until typed bytes are there or `timeout_ms` has passed (negative: no bound). True when
// bytes are there. The page is told that the program waits, for as long as it does.
bool WaitInput(int timeout_ms);
// Drops every byte typed so far: those queued, and those typed before now that are still on their
// way from the page.
void DiscardInput();
// The run is over with this exit status: the page may offer a new one.
void RunEnded(int status);

// The threads the page gave the program: its own and, in the build with threads, the workers
// made ready for it (one more than their number; 1 in the other build).
int Threads();

// What the program reads keys for from now on: nothing (it works, or pauses; keys typed now wait
// for its next question, or are dropped at the end), an answer (the line editor), or one key
// (the end prompt). The page names it on its status line and offers the keys that would do
// something. Told each time it changes.
enum class Reading { Nothing = 0, Answer = 1, Key = 2 };
void Reads(Reading what);

}  // namespace torvek::platform::page
