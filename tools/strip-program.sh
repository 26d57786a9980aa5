#!/usr/bin/env bash
# Writes a build's program without its symbols and the sections nothing reads at run time, as
# dh_strip strips a program (the one way every release file's program is stripped):
#   tools/strip-program.sh BUILD_DIR OUT
# BUILD_DIR is a built preset (build/package-ARCH, build/static-ARCH); its strip is the target's
# (CMAKE_STRIP, the cross binutils' for a cross target).
set -euo pipefail
build=$1 out=$2
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
[ -n "$strip" ] || { echo "strip-program: no CMAKE_STRIP in $build/CMakeCache.txt" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
"$strip" --remove-section=.comment --remove-section=.note -o "$out.new" "$build/torvek"
chmod 755 "$out.new" && mv "$out.new" "$out"
