#!/bin/sh
# Linux's own calls (tee, splice, pipe2, accept4, ppoll, the futex through syscall, the CPU
# affinity, epoll and its kin) and /proc: in the program's own code, only in the one object given
# (the Linux forms of platform/posix/system_calls.hpp), or nowhere when it is "-" (the POSIX
# build). The program's code: every layer's library in the build folder (libtorvek_*.a there;
# the tests' doubles are no part of it). The C++ runtime linked in is not looked at.
# Usage: system_calls_in_one_place.sh NM AR ALLOWED_OBJECT|- BUILD_FOLDER
nm=$1 ar=$2 allowed=$3 build=$4
set -- $(find "$build" -maxdepth 1 -name 'libtorvek_*.a' ! -name 'libtorvek_doubles.a' | sort)
[ $# -gt 0 ] || { echo "no library of the program in $build" >&2; exit 1; }
forbidden='^(tee|splice|vmsplice|syscall|pipe2|accept4|ppoll|dup3|sched_[gs]etaffinity|sched_getcpu|pthread_[gs]etaffinity_np|epoll_[a-z_]*|eventfd|signalfd|inotify_[a-z_]*|memfd_create|getrandom|prctl)$'
status=0
found=0
object=$(mktemp)
for lib in "$@"; do
  for member in $("$ar" t "$lib"); do
    calls=$("$ar" p "$lib" "$member" > "$object" && "$nm" -u "$object" | awk '{print $NF}' | grep -E "$forbidden" | tr '\n' ' ')
    proc=$(grep -a -c '/proc/' "$object")
    if [ -n "$calls" ] || [ "$proc" != 0 ]; then
      if [ "$member" = "$allowed" ]; then
        found=1
      else
        echo "$lib($member): ${calls}$( [ "$proc" != 0 ] && echo '/proc/')" >&2
        status=1
      fi
    fi
  done
done
rm -f "$object"
if [ "$allowed" != "-" ] && [ $found = 0 ]; then
  echo "$allowed makes none of Linux's own calls: the check looks at the wrong objects" >&2
  status=1
fi
exit $status
