# The program of the web page (an emscripten build): torvek.js and torvek.wasm, run in a Web
# Worker by web/worker.js, and the font the page shows (below). make web puts the site together.
#
#   ASYNCIFY             a wait for a key suspends the program and gives the worker's event loop
#                        back, so typed bytes can arrive while it waits (page.hpp)
#   ASYNCIFY_REMOVE      code that never waits for a key, left as it is: whole namespaces, each
#                        saying so where it is declared: the arithmetic (torvek::arith,
#                        arith/extended.hpp) and the summation (torvek::summation,
#                        summation/summation.hpp; its library cannot see the console's headers,
#                        tests/layers). Asyncify would otherwise instrument every function
#                        that holds a call the exception support routes through JavaScript (it
#                        cannot see that those calls never suspend), and every pass would pay for it
#                        (make web-bench)
#   ENVIRONMENT=worker   loaded only by the page's worker
#   FILESYSTEM=0         the program opens no files; its terminal is the page bridge
#   EXIT_RUNTIME=0       the worker is ended by the page after the run
#
# Exceptions are JavaScript's here: a call that may throw, made from a function that has objects to
# destroy on the way out, goes through a JavaScript trampoline (an invoke_ import). The summation
# keeps its batches of passes in a function of their own with nothing to destroy
# (summation/summation.cpp, FastBatch), so that the calls of a pass are plain calls.
#
# With TORVEK_WEB_THREADS (the preset web-threads) the same program is built with WebAssembly
# threads, as torvek-threads.js, torvek-threads.wasm and torvek-threads.worker.js (the script of
# each thread's worker): the summation's workers are threads sharing the program's memory, which
# the browser gives only to a cross-origin isolated page (a SharedArrayBuffer); the page loads
# this build there and the other one elsewhere (web/page.js). The program's own thread is the
# page worker's, which waits for keys through Asyncify as in the other build; the summation's
# threads never wait for a key (nothing of that layer does), so they never unwind.
#
#   PTHREAD_POOL_SIZE_STRICT=2  no worker for a thread is made when a thread is started: the page
#                        makes a worker for each thread it gives the program besides its own
#                        (torvekPage.threads) as the program starts (web/thread.js says why the
#                        page and not emscripten), and a thread beyond them is refused
#                        (std::thread throws), never waited for. A worker made when a thread is
#                        started would begin only once the thread that made it went back to its
#                        event loop, and the summation's thread does not go back before it has
#                        joined its threads; web/worker.js hands the program no typed byte before
#                        every worker has loaded, so that no sum begins before.
#   INITIAL_MEMORY       fixed, no growth (a shared memory that grows makes every JavaScript view
#                        of it check its size): room for the page's most threads, 16
#                        (web/page.js): 15 workers' stacks of DEFAULT_PTHREAD_STACK_SIZE, the
#                        block ring of 64 blocks of 32 KiB, the program's own 5 MiB stack.
#   DEFAULT_PTHREAD_STACK_SIZE  a worker's stack in the memory (locals whose address is taken; the
#                        WebAssembly call stack is the engine's): a block's passes need a few KiB
add_executable(torvek_web src/app/web/main.cpp)
target_link_libraries(torvek_web PRIVATE torvek_app)
target_link_options(torvek_web PRIVATE
  -sASYNCIFY
  "-sASYNCIFY_REMOVE=torvek::arith::*,torvek::summation::*"
  -sENVIRONMENT=worker -sFILESYSTEM=0 -sEXIT_RUNTIME=0
)
if(TORVEK_WEB_THREADS)
  set_target_properties(torvek_web PROPERTIES OUTPUT_NAME torvek-threads SUFFIX .js)
  target_link_options(torvek_web PRIVATE
    -sPTHREAD_POOL_SIZE_STRICT=2
    -sINITIAL_MEMORY=32MB -sDEFAULT_PTHREAD_STACK_SIZE=256KB
  )
  return()  # the font comes from the other build
endif()
set_target_properties(torvek_web PROPERTIES OUTPUT_NAME torvek SUFFIX .js)

# The page's font: DejaVu Sans Mono (Debian's fonts-dejavu-core) cut down to the glyphs the
# console shows, code page 437, as WOFF2: about 20 KiB where the whole font is 335 KiB. The list
# comes from the program's own table (font_glyphs, run by node, the emulator of this build; its
# WebAssembly inside the script, SINGLE_FILE, as this emscripten's loader would fetch a separate
# file by URL, which node refuses for a path); fontTools (Debian's python3-fonttools, with
# python3-brotli for WOFF2) subsets and compresses.
# Its hinting and every name record stay (the font's copyright and licence among them); the
# FontForge timestamp table is left out (fontTools cannot subset it).
add_executable(torvek_font_glyphs src/app/web/font_glyphs.cpp)
target_link_libraries(torvek_font_glyphs PRIVATE torvek_platform)
target_link_options(torvek_font_glyphs PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1)
set(TORVEK_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "The monospace font the page's font is cut from")
# Debian's fontTools is a module of Debian's python, which may not be the first python3 on PATH.
find_program(TORVEK_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TORVEK_FONT_PYTHON python3 REQUIRED)
set(TORVEK_FONT_GLYPHS ${CMAKE_CURRENT_BINARY_DIR}/cp437-glyphs.txt)
set(TORVEK_FONT ${CMAKE_CURRENT_BINARY_DIR}/DejaVuSansMono-cp437.woff2)
add_custom_command(
  OUTPUT ${TORVEK_FONT}
  COMMAND torvek_font_glyphs ${TORVEK_FONT_GLYPHS}
  COMMAND ${TORVEK_FONT_PYTHON} -m fontTools.subset ${TORVEK_FONT_SOURCE} --unicodes-file=${TORVEK_FONT_GLYPHS}
          --flavor=woff2 --name-IDs=* --name-languages=* --drop-tables+=FFTM --output-file=${TORVEK_FONT}
  DEPENDS torvek_font_glyphs ${TORVEK_FONT_SOURCE}
  COMMENT "The page's font: DejaVu Sans Mono, code page 437, WOFF2"
  VERBATIM)
add_custom_target(torvek_font ALL DEPENDS ${TORVEK_FONT})
