#!/bin/sh
# The software backend's program must carry none of the x87's transcendental or scaling
# instructions: every value goes through the integer arithmetic. Disassembles the binary given
# and fails, naming the functions, when FYL2X, F2XM1 or FSCALE appears anywhere in it.
set -eu
binary=$1
listing=$(objdump -d --no-show-raw-insn "$binary")
found=$(printf '%s\n' "$listing" | awk '/^[0-9a-f]+ <.*>:$/ { fn = $2 } /\t(fyl2x|f2xm1|fscale)( |$)/ { print fn }' | sort -u)
if [ -n "$found" ]; then
  echo "x87 transcendental instructions in $binary, in:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
# The listing must be one: an empty one would pass for anything.
printf '%s\n' "$listing" | grep -q '<main>:' || { echo "no disassembly of $binary" >&2; exit 1; }
