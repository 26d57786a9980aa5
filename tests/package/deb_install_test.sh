#!/usr/bin/env bash
# The package as a user gets it: installs torvek_VERSION_ARCH.deb into a scratch root with dpkg,
# runs the installed program (--version, and a whole run with its answers from a pipe), removes
# the package and finds nothing of it left. The scratch root holds only dpkg's database, so the
# C library the package depends on is not there: the dependency is checked as dpkg records it,
# and the program runs with the machine's own C library (another architecture's through the
# EMULATOR command given, qemu-user with the multiarch loader).
#   tests/package/deb_install_test.sh PACKAGE.deb VERSION [EMULATOR...]
set -euo pipefail
deb=$(realpath "$1") version=$2
shift 2
emulator=("$@")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "deb_install_test: $*" >&2; exit 1; }
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
# The package's architecture is one of the root's (dpkg would refuse a foreign one otherwise).
printf '%s\n%s\n' "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)" | uniq >"$root/var/lib/dpkg/arch"
dpkg_root() { dpkg --root="$root" --log=/dev/null "$@"; }

dpkg_root --force-depends -i "$deb" >/dev/null 2>"$root.log" || { cat "$root.log" >&2; fail "dpkg -i failed"; }
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version} ${Depends}' torvek)
case $status in
  "install ok installed $version libc6 (>= "*) ;;
  *) fail "installed as: $status" ;;
esac

# Every file the package holds, where a user looks for it.
expected="/usr/bin/torvek
/usr/share/doc/torvek/changelog.gz
/usr/share/doc/torvek/copyright
/usr/share/lintian/overrides/torvek
/usr/share/man/man1/torvek.1.gz"
files=$(dpkg-query --admindir="$root/var/lib/dpkg" -L torvek | while read -r f; do [ -d "$root$f" ] || echo "$f"; done | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files"
for f in $files; do [ -e "$root$f" ] || fail "$f is not installed"; done
zcat "$root/usr/share/man/man1/torvek.1.gz" | grep -q '^\.TH TORVEK 1 ' || fail "the man page is not torvek(1)"

got=$("${emulator[@]}" "$root/usr/bin/torvek" --version)
[ "$got" = "torvek $version" ] || fail "--version printed '$got'"
got=$(printf '1\r3\r2\r1\r0\r' | "${emulator[@]}" "$root/usr/bin/torvek" | od -An -c | tr -s ' \n' ' ')
want=$(printf 'TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n' | od -An -c | tr -s ' \n' ' ')
[ "$got" = "$want" ] || fail "the piped run wrote:
$got
and not:
$want"

dpkg_root -r torvek >/dev/null
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' torvek 2>/dev/null || true)
case $status in "" | "unknown ok not-installed" | "deinstall ok not-installed") ;; *) fail "after removal: $status" ;; esac
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left behind after removal:
$left"
left=$(cd "$root/var/lib/dpkg/info" && ls -A | grep '^torvek[.:]' || true)
[ -z "$left" ] || fail "dpkg's records of the package left behind: $left"
echo "deb_install_test: $(basename "$deb") installed, ran (--version, a piped run), removed, nothing left"
