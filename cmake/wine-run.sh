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
# once for each time the server comes up (the first start makes the prefix too, about 10 s).
# The server is started here as well, to stay 60 s after the last program: a server left to its
# own shorter wait can be closing just as the next program, which found it still up, connects to
# it ("recvmsg: Connection reset by peer"); a gap of a minute between two programs never comes in
# one run of the tests. The lock keeps a second start from slipping past one still under way.
mkdir -p "$WINEPREFIX"
{
  flock 9
  if /usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$WINEPREFIX.lock"
exec /usr/lib/wine/wine64 "$@"
