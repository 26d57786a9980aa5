# The program of the web page (an emscripten build): torvek.js and torvek.wasm, run in a Web
# Worker by web/worker.js. Only the program is built here; make web puts the site together.
#
#   ASYNCIFY             a wait for a key suspends the program and gives the worker's event loop
#                        back, so typed bytes can arrive while it waits (page.hpp)
#   ASYNCIFY_REMOVE      code that never waits for a key, left as it is: the arithmetic and the
#                        terms of a pass. Asyncify would otherwise instrument every function that
#                        holds a call the exception support routes through JavaScript (it cannot
#                        see that those calls never suspend), and a pass would cost a third more
#                        (make web-bench)
#   ENVIRONMENT=worker   loaded only by the page's worker
#   FILESYSTEM=0         the program opens no files; its terminal is the page bridge
#   EXIT_RUNTIME=0       the worker is ended by the page after the run
add_executable(torvek_web src/app/web/main.cpp)
target_link_libraries(torvek_web PRIVATE torvek_app)
set_target_properties(torvek_web PROPERTIES OUTPUT_NAME torvek SUFFIX .js)
target_link_options(torvek_web PRIVATE
  -sASYNCIFY
  "-sASYNCIFY_REMOVE=torvek::arith::*,torvek::series::FastPower*,torvek::series::CheckedTerm*,torvek::series::TermPipeline*"
  -sENVIRONMENT=worker -sFILESYSTEM=0 -sEXIT_RUNTIME=0
)
