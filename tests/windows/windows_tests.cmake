# The test suite of the Windows build: cross-built, every test run under Wine (the toolchain's
# emulator), in the build's own Wine prefix.
#
# - The unit tests and the arithmetic layer's conformance tests, from the same sources as on Linux.
#   Left out: those whose references are GMP or MPFR computations (GMP and MPFR have no Windows
#   build here) and the POSIX streams' and terminal's own tests. reference_digests_test stands in
#   for the first kind: the same operations on Windows against digests of the exact references,
#   recorded in the source and checked against GMP and MPFR by the Linux build of the same test.
# - The Windows member's own tests (windows/*_test.cpp): the console's keys, the standard handles.
# - The console scenarios (console_test): a harness that runs under Wine in a pseudo-terminal,
#   where Wine gives it a console, starts torvek.exe on that console, types with
#   WriteConsoleInputW and reads the cells and the cursor back (ReadConsoleOutputW,
#   GetConsoleCursorInfo).
# - The whole runs (windows_runs.*): the Linux build's whole-run test programs
#   (TORVEK_NATIVE_TESTS, build/dev/tests by default) start torvek.exe through Wine instead of
#   their own binary: the byte-exact stream runs, the dialogue through pipes and files, inputs
#   shared by two runs, the command line. What is POSIX alone there (the ending signals, the
#   pseudo-terminal as standard output) is filtered out.
# - backend_runs.exe, which the Makefile's windows-check compares run for run with the Linux
#   build's (make backend-diff-windows).

set(TORVEK_WINDOWS_LEFT_OUT
    format_single_test number_scan_test power_table_test  # GMP references
    u128_test                                             # GMP references (Linux covers this compiler path)
    layer_test soft_transcendental_test                   # MPFR references
    soft_binary64_test soft_two_to_the_test
    x87_transcendental_test transcendental_conformance_test last_bit_runs_model_test
    stream_io_test terminal_keyboard_test signals_test)   # the POSIX streams, terminal and signals
file(GLOB WINDOWS_SUITE CONFIGURE_DEPENDS unit/*_test.cpp arith/*_test.cpp windows/*_test.cpp)
foreach(source ${WINDOWS_SUITE})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(group ${folder} NAME)
  if(name IN_LIST TORVEK_WINDOWS_LEFT_OUT OR name STREQUAL "console_test")
    continue()
  endif()
  torvek_test(${name} GROUP ${group} SOURCES ${source} LIBRARIES torvek_core torvek_doubles)
endforeach()
torvek_test(soft_basic_no_int128_test GROUP arith
            SOURCES arith/soft_basic_test.cpp ${PROJECT_SOURCE_DIR}/src/arith/soft/basic.cpp
                    ${PROJECT_SOURCE_DIR}/src/arith/soft/decimal.cpp
            LIBRARIES torvek_core)
target_compile_definitions(soft_basic_no_int128_test PRIVATE TORVEK_NO_INT128)

# The emulator's command, for the scripts below.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " TORVEK_WINE)

# The console scenarios: one Wine process in a pseudo-terminal of 80 x 25 (script(1)), the
# harness's own output in a file, shown when it ends.
add_executable(console_test windows/console_test.cpp)
target_link_libraries(console_test PRIVATE GTest::gtest_main)
target_compile_definitions(console_test PRIVATE TORVEK_EXE="$<TARGET_FILE:torvek>")
add_dependencies(console_test torvek)
add_test(NAME windows.console_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/in_console.sh ${CMAKE_CURRENT_BINARY_DIR}/console_test.log
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_test>)
set_tests_properties(windows.console_test PROPERTIES TIMEOUT 300 LABELS windows)

# backend_runs.exe: whole runs in-process on this build's backend, one line each.
add_executable(backend_runs differential/backend_runs.cpp)
target_link_libraries(backend_runs PRIVATE torvek_core torvek_doubles)
target_include_directories(backend_runs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Its answers are drawn as printf prints random numbers; mingw's own printf prints them digit for
# digit as glibc's does (the system's msvcrt stops at 17 digits), so both builds draw the same.
target_compile_definitions(backend_runs PRIVATE __USE_MINGW_ANSI_STDIO=1)

# torvek.exe and backend_runs.exe as Linux programs: scripts that hand their arguments on.
foreach(program torvek backend_runs)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${program}-wine
       CONTENT "#!/bin/sh\nexec ${TORVEK_WINE} $<TARGET_FILE:${program}> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# The whole runs: the Linux build's test programs, each with a filter of what applies. Left out:
# - the run given NO87 twice: a Windows environment holds one entry for each name;
# - megabytes through a pipe, and the 100,000 refused answers (200 KB): the test's pipes are
#   Linux pipes, which Wine cannot look into, so torvek.exe reads them a byte at a time (as it
#   must any pipe it cannot look at), which under Wine is too slow for that much input (the
#   refused answers alone took 13 s, near the run's deadline on a busy machine); Windows' own
#   pipes are looked at (handle_streams_test);
# - the ending signals (POSIX signals; the console's control events stand for them on Windows)
#   and a pseudo-terminal as the standard output (the console scenarios stand for it).
set(TORVEK_NATIVE_TESTS ${PROJECT_SOURCE_DIR}/build/dev/tests CACHE PATH
    "The Linux build's tests folder, whose whole-run test programs start torvek.exe through Wine")
foreach(run IN ITEMS
        "stream_run_test|*-*/No87FirstEntryCounts:*/MegabytesWithoutCarriageReturn:*/ManyRefusedAnswers"
        "stream_dialogue_test|Outputs/Dialogue.*/Pipe:Outputs/Dialogue.*/File:SharedInput.*:CommandLineTest.*")
  string(REPLACE "|" ";" parts "${run}")
  list(GET parts 0 program)
  list(GET parts 1 filter)
  add_test(NAME windows_runs.${program} COMMAND ${TORVEK_NATIVE_TESTS}/${program} --gtest_filter=${filter})
  set_tests_properties(windows_runs.${program} PROPERTIES TIMEOUT 600 LABELS windows
                       ENVIRONMENT "TORVEK_TEST_BINARY=${CMAKE_CURRENT_BINARY_DIR}/torvek-wine")
endforeach()
