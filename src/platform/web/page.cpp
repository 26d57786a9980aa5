// The page bridge as JavaScript inside the program (EM_JS): each call reaches the object
// `torvekPage` that web/worker.js sets up before the program starts.
#include "platform/web/page.hpp"

#include <emscripten.h>

namespace {

EM_JS(void, torvek_page_write, (const char* bytes, int length),
      { torvekPage.write(HEAPU8.slice(bytes, bytes + length)); });

EM_JS(int, torvek_page_take_input, (unsigned char* out, int max),
      { return torvekPage.takeInput(HEAPU8.subarray(out, out + max)); });

// Asynchronous: the program is suspended (Asyncify) until the promise settles.
EM_ASYNC_JS(int, torvek_page_wait_input, (int timeout_ms), { return await torvekPage.waitInput(timeout_ms) ? 1 : 0; });

EM_JS(void, torvek_page_discard_input, (), { torvekPage.discardInput(); });

EM_JS(void, torvek_page_run_ended, (int status), { torvekPage.runEnded(status); });

EM_JS(void, torvek_page_reads, (int what), { torvekPage.reads(what); });

EM_JS(int, torvek_page_threads, (), { return torvekPage.threads; });

}  // namespace

namespace torvek::platform::page {

void Write(std::string_view bytes) {
  if (!bytes.empty()) torvek_page_write(bytes.data(), static_cast<int>(bytes.size()));
}

std::size_t TakeInput(std::uint8_t* out, std::size_t max) {
  return static_cast<std::size_t>(torvek_page_take_input(out, static_cast<int>(max)));
}

bool WaitInput(int timeout_ms) { return torvek_page_wait_input(timeout_ms) != 0; }

void DiscardInput() { torvek_page_discard_input(); }

void RunEnded(int status) { torvek_page_run_ended(status); }

void Reads(Reading what) { torvek_page_reads(static_cast<int>(what)); }

int Threads() { return torvek_page_threads(); }

}  // namespace torvek::platform::page
