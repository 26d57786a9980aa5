#!/usr/bin/env bash
# The .rpm as a user of an RPM distribution gets it: installs torvek-VERSION-1.ARCH.rpm with rpm
# into a scratch root that holds nothing but rpm's database (rpm --root DIR --initdb), checks what
# rpm recorded (the package, its file list, that it needs nothing), runs the installed program
# there (--version, and a whole run with its answers from a pipe, byte for byte), removes the
# package and finds nothing of it left (but the system's folders it was put in). The program is static, so the otherwise empty root is
# enough for it: it runs there with chroot where this machine's kernel runs it itself (x86_64,
# i686), else under qemu-user with that root as its library root (aarch64, armv7hl). A package
# of another processor than this machine's is installed with --ignorearch; none needs --nodeps.
#   tests/package/rpm_install_test.sh PACKAGE.rpm VERSION
set -euo pipefail
package=$(realpath "$1") version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
fail() { echo "rpm_install_test ($(basename "$package")): $*" >&2; exit 1; }
arch=$(rpm -qp --qf '%{ARCH}' "$package" 2>/dev/null)
case $arch in
  x86_64 | i686) run=("$(command -v chroot)" "$root") prefix= ;;
  aarch64) run=("$(command -v qemu-aarch64)" -L "$root") prefix=$root ;;
  armv7hl) run=("$(command -v qemu-arm)" -L "$root") prefix=$root ;;
  *) fail "no way to run a program of $arch here" ;;
esac
foreign=()
[ "$arch" = "$(rpm --eval '%{_arch}')" ] || [ "$arch" = i686 ] || foreign=(--ignorearch)
# Debian's rpm reminds every user in two lines that Debian's own packages are dpkg's; nothing
# else is said.
rpm_root() {
  rpm --root "$root" --dbpath /var/lib/rpm "$@" 2>&1 |
    { grep -v -e 'should not be used directly install RPM packages, use Alien instead' \
              -e 'However assuming you know what you are doing' || true; }
}

rpm_root --initdb
out=$(rpm_root -i "${foreign[@]}" "$package") || fail "rpm -i failed: $out"
[ -z "$out" ] || fail "rpm -i said: $out"
got=$(rpm_root -q torvek)
[ "$got" = "torvek-$version-1.$arch" ] || fail "installed as: $got"
got=$(rpm_root -q --requires torvek | grep -v '^rpmlib(' || true)
[ -z "$got" ] || fail "it needs: $got"
expected="/usr/bin/torvek
/usr/share/doc/torvek
/usr/share/doc/torvek/README.md
/usr/share/licenses/torvek
/usr/share/licenses/torvek/copyright
/usr/share/man/man1/torvek.1.gz"
files=$(rpm_root -ql torvek | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files"
for f in $files; do [ -e "$root$f" ] || fail "$f is not installed"; done
zcat "$root/usr/share/man/man1/torvek.1.gz" | grep -q '^\.TH TORVEK 1 ' || fail "the man page is not torvek(1)"
grep -q 'Permission is hereby granted' "$root/usr/share/licenses/torvek/copyright" || fail "no licence text"

got=$(env -i "${run[@]}" "$prefix/usr/bin/torvek" --version </dev/null)
[ "$got" = "torvek $version" ] || fail "--version printed '$got'"
got=$(printf '1\r3\r2\r1\r0\r' | env -i "${run[@]}" "$prefix/usr/bin/torvek" | od -An -c | tr -s ' \n' ' ')
want=$(printf 'TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\nA=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n' | od -An -c | tr -s ' \n' ' ')
[ "$got" = "$want" ] || fail "the piped run wrote:
$got
and not:
$want"

out=$(rpm_root -e torvek) || fail "rpm -e failed: $out"
[ -z "$out" ] || fail "rpm -e said: $out"
rpm_root -q torvek >/dev/null && fail "still installed after removal: $(rpm_root -q torvek)"
# Left: rpm's database, and the empty folders above the package's own, which rpm made for it
# and leaves (on an RPM distribution the filesystem package owns them).
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/rpm' ! -path './var/lib/rpm/*' |
       grep -vxE '\./usr(/bin|/share(/doc|/licenses|/man(/man1)?)?)?' || true)
[ -z "$left" ] || fail "left behind after removal:
$left"
for d in usr/bin usr/share/doc usr/share/licenses usr/share/man/man1; do
  [ -z "$(ls -A "$root/$d")" ] || fail "left in /$d: $(ls -A "$root/$d")"
done
echo "rpm_install_test: $(basename "$package") installed, ran (--version, a piped run), removed, nothing left"
