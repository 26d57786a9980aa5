#!/bin/sh
# The portable core of the platform includes no system header: each of its files includes the
# C++ standard library's headers (names without ".h") and the project's own, nothing else. The
# systems' rooms (its subfolders) are where <unistd.h>, <windows.h> and <emscripten.h> belong.
# Usage: portable_core.sh SRC_PLATFORM_FOLDER
status=0
for file in "$1"/*.hpp "$1"/*.cpp; do
  if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.h>' "$file"; then
    echo "$file includes a system header" >&2
    status=1
  fi
done
exit $status
