#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Debian's Wine (wine64)
# in the Wine prefix PREFIX, made by the first start. Wine's own log is off (WINEDEBUG=-all), and
# no Mono or Gecko installer is offered while the prefix is made.
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
shift
# Wine's own processes of the prefix (its wineserver, services, device drivers) start with the
# first program and live on after it; started by a program under test they would hold that
# program's standard streams open, and whoever reads them to their end would wait for them. So
# they are started here, apart from the streams, by a program that does nothing (cmd /c exit),
# once for each time the server comes up; the server then stays 10 s after the last program.
# The lock keeps a second start from slipping past one that is still bringing them up.
# The first start makes the prefix (about 10 s) the same way, its messages out of the way.
{
  flock 9
  if [ ! -d "$WINEPREFIX" ] || /usr/lib/wine/wineserver -p10 </dev/null >/dev/null 2>&1 9>&-; then
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$WINEPREFIX.lock"
exec /usr/lib/wine/wine64 "$@"
