#!/usr/bin/env bash
# The release is made the same from the same sources, wherever and whenever it is built: clones
# the repository's HEAD into two new folders, makes the release in the first, waits, makes it in
# the second under another time zone, locale and umask, and compares the two folders of release
# files, every file by its SHA-256 (SHA256SUMS among them). ccache is off for both builds, so
# that every object is compiled in each.
#   tests/package/reproducible_release.sh [--pause SECONDS] [--jobs N] [--keep] [REPOSITORY]
# SECONDS between the two builds (default 120), N the build's jobs (default: every core),
# REPOSITORY the one to clone (default: this one); --keep leaves both clones in place.
set -euo pipefail
pause=120 jobs=$(nproc) keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --pause) pause=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -*) echo "usage: $0 [--pause SECONDS] [--jobs N] [--keep] [REPOSITORY]" >&2; exit 2 ;;
    *) break ;;
  esac
done
repository=$(realpath "${1:-$(dirname "$0")/../..}")
first=$(mktemp -d /tmp/torvek-release-a.XXXXXX) second=$(mktemp -d /tmp/torvek-release-bb.XXXXXX)
trap '[ $keep = 1 ] || rm -rf "$first" "$second" "$first.log" "$second.log"' EXIT
fail() { echo "reproducible_release: $*" >&2; exit 1; }

# build FOLDER TZ LOCALE UMASK: a fresh clone's release, its log in FOLDER.log.
build() {
  git clone -q "$repository" "$1/torvek"
  echo "reproducible_release: make release in $1/torvek (TZ=$2, LC_ALL=$3, umask $4) at $(date -u +%T)"
  (cd "$1/torvek" && umask "$4" && TZ=$2 LC_ALL=$3 CCACHE_DISABLE=1 make release JOBS="$jobs") >"$1.log" 2>&1 \
    || { tail -30 "$1.log" >&2; fail "make release failed in $1 (log: $1.log)"; }
}
build "$first" UTC C 022
echo "reproducible_release: waiting $pause s"
sleep "$pause"
build "$second" Pacific/Kiritimati C.UTF-8 002

sums() { (cd "$1/torvek/build/release-files" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
a=$(sums "$first") b=$(sums "$second")
[ -n "$a" ] || fail "no release files in $first"
if [ "$a" != "$b" ]; then
  diff <(echo "$a") <(echo "$b") >&2 || true
  keep=1
  fail "the two releases differ (kept: $first, $second)"
fi
echo "reproducible_release: the same $(echo "$a" | wc -l) files, byte for byte:"
echo "$a"
