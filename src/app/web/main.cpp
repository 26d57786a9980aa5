// torvek in a web page: the program runs once over the page's terminal (WebSystem), without
// worker threads (the page's build has none), and tells the page when the run is over so that
// it can offer a new one. The page starts a fresh program for each run: no state of one run
// survives into the next.
#include "app/program.hpp"
#include "platform/web/page.hpp"
#include "platform/web/web_platform.hpp"

int main() {
  using namespace torvek;
  platform::WebSystem web;
  const int status = app::RunProgram(web.screen(), web.keyboard(), web.streams(), web.process(), 0);
  platform::page::RunEnded(status);
  return status;
}
