#!/bin/sh
# in_console.sh LOG COMMAND...: runs COMMAND in a pseudo-terminal of 80 x 25 (script(1)), so that
# Wine gives the Windows program a console there, with the program's standard output and error
# going to LOG rather than to that console; then shows LOG and ends with COMMAND's status.
log=$1
shift
command=""
for word in "$@"; do command="$command '$word'"; done
rm -f "$log"
script -qfec "stty rows 25 cols 80; $command >'$log' 2>&1" /dev/null </dev/null >/dev/null
status=$?
cat "$log"
# A harness that ended before GoogleTest's summary did not run every test, whatever its status.
grep -q '^\[==========\] .* ran\.' "$log" || { echo "in_console.sh: the program ended before its summary" >&2; status=1; }
exit $status
