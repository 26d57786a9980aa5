# The program of the web page (an emscripten build): torvek.js and torvek.wasm, run in a Web
# Worker by web/worker.js. Only the program is built here; make web puts the site together.
#
#   ASYNCIFY             a wait for a key suspends the program and gives the worker's event loop
#                        back, so typed bytes can arrive while it waits (page.hpp)
#   ENVIRONMENT=worker   loaded only by the page's worker
#   FILESYSTEM=0         the program opens no files; its terminal is the page bridge
#   EXIT_RUNTIME=0       the worker is ended by the page after the run
add_executable(torvek_web src/app/web/main.cpp)
target_link_libraries(torvek_web PRIVATE torvek_app)
set_target_properties(torvek_web PROPERTIES OUTPUT_NAME torvek SUFFIX .js)
target_link_options(torvek_web PRIVATE
  -sASYNCIFY -sENVIRONMENT=worker -sFILESYSTEM=0 -sEXIT_RUNTIME=0
)
