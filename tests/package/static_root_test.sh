#!/usr/bin/env bash
# A release's static program needs nothing of the machine it runs on: its ELF facts (the target's
# processor, no interpreter, no shared library, no symbol version of any C library; static-pie
# where the target has it), then runs in a root that holds nothing but the program: --version, a
# whole run with its answers from a pipe, a run that ends in an error report, and NO87, each
# compared byte for byte. The root is entered with chroot where this machine's kernel runs the
# program itself (x86-64, and i386 through the kernel's 32-bit support), else the program runs
# under qemu-user with the root as its library root (qemu-ARCH -L ROOT).
#   tests/package/static_root_test.sh PROGRAM ARCH VERSION
# ARCH is a Debian architecture (amd64, arm64, armhf, i386). chroot needs root.
set -euo pipefail
program=$(realpath "$1") arch=$2 version=$3
fail() { echo "static_root_test ($arch): $*" >&2; exit 1; }

case $arch in
  amd64) machine="Advanced Micro Devices X86-64" type=DYN run=chroot ;;
  i386) machine="Intel 80386" type=DYN run=chroot ;;
  arm64) machine="AArch64" type=DYN run=qemu-aarch64 ;;
  armhf) machine="ARM" type=EXEC run=qemu-arm ;;  # armhf's C library has no static-pie start-up
  *) fail "no such target" ;;
esac
header=$(readelf -h "$program")
grep -q "Machine: *$machine\$" <<<"$header" || fail "not a program for $machine: $(grep Machine: <<<"$header")"
grep -q "Type: *$type " <<<"$header" || fail "not of ELF type $type: $(grep Type: <<<"$header")"
! readelf -l "$program" | grep -q INTERP || fail "it names a program interpreter (a dynamic loader)"
! readelf -d "$program" | grep -q NEEDED || fail "it needs shared libraries: $(readelf -d "$program" | grep NEEDED)"
! readelf -V "$program" | grep -q GLIBC_ || fail "it holds symbol versions of a C library"
file "$program" | grep -qE 'static-pie linked|statically linked' || fail "file(1) says: $(file -b "$program")"

runner=$(command -v $run) || fail "no $run here"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
cp "$program" "$root/torvek"
# run [NAME=VALUE...] -- ARGUMENT...: the program in the root, its standard input this one's.
run() {
  local environment=()
  while [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  if [ $run = chroot ]; then
    env -i "${environment[@]}" "$runner" "$root" /torvek "$@"
  else
    env -i "${environment[@]}" "$runner" -L "$root" "$root/torvek" "$@"
  fi
}
bytes() { od -An -c | tr -s ' \n' ' '; }
# expect NAME WANT GOT: both as od shows them.
expect() { [ "$3" = "$2" ] || fail "$1 wrote:
$3
and not:
$2"; }

got=$(run -- --version </dev/null)
[ "$got" = "torvek $version" ] || fail "--version printed '$got'"
typical='TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n'
expect "the piped run" "$(printf "$typical" | bytes)" "$(printf '1\r3\r2\r1\r0\r' | run -- | bytes)"
expect "the run with NO87" "$(printf "on\\r\\n$typical" | bytes)" "$(printf '1\r3\r2\r1\r0\r' | run NO87=on -- | bytes)"
report='TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 128\r\nHIGH INDEX=? 128\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\n\r\nOverflow in line 0 of module TORVEK   at address 0E6B:0158\r\n'
expect "the run ending in an overflow" "$(printf "$report" | bytes)" "$(printf '128\r128\r2\r1\r0\r' | run -- | bytes)"
[ "$(ls -A "$root")" = torvek ] || fail "the root holds more than the program: $(ls -A "$root")"
echo "static_root_test: $1 ($arch, $(file -b "$program" | cut -d, -f1,2)," \
     "$(stat -c %s "$program") bytes): alone in a root, --version, a piped run, NO87 and an error report as expected"
