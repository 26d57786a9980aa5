# The summation's one use of the platform is its worker threads: of the platform's headers it
# includes the threads' alone, never an interface of a screen, a keyboard or a stream, so nothing
# in it can wait for a key (the web build leaves its namespace out of Asyncify's instrumentation,
# cmake/web.cmake). Run with -DSOURCE_DIR=the project's folder.
cmake_minimum_required(VERSION 3.25)
set(allowed "platform/threads.hpp")
file(GLOB sources ${SOURCE_DIR}/src/summation/*.hpp ${SOURCE_DIR}/src/summation/*.cpp)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
  foreach(line ${includes})
    string(REGEX REPLACE ".*\"(platform/[^\"]*)\".*" "\\1" header "${line}")
    if(NOT header IN_LIST allowed)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND found "${name}: ${header}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "the summation includes platform headers beyond its threads':\n  ${found}")
endif()
list(LENGTH sources count)
message(STATUS "the summation's ${count} files include no platform header but ${allowed}")
