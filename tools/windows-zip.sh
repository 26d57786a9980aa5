#!/usr/bin/env bash
# Makes the Windows release's zip:
#   tools/windows-zip.sh TORVEK_EXE README_TXT ZIP
# The zip holds torvek.exe without its debugging information and README.txt, the Windows user's
# own README (packaging/windows/README.txt), as a Windows text file (CR LF). It is made the same
# from the same sources: every entry's time the changelog's (tools/source-date-epoch.sh, written
# as UTC), its mode set here, no extra fields (no access or change times, no owners), the entries
# in a fixed order; torvek.exe's PE header holds the same time (CMakeLists.txt links it with none).
set -euo pipefail
exe=$1 readme=$2 zip=$(realpath -m "$3")
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$readme" ]; then
  echo "windows-zip: $readme is missing: the zip's README.txt, what a Windows user reads first" \
       "(running torvek in cmd, PowerShell and Windows Terminal, answers from a file, the keys)" >&2
  exit 1
fi
epoch=$("$top/tools/source-date-epoch.sh")
stage=$(dirname "$exe")/zip
rm -rf "$stage" && mkdir -p "$stage"
# strip writes a time into the PE header it rewrites: SOURCE_DATE_EPOCH's, when it is set.
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip -o "$stage/torvek.exe" "$exe"
sed 's/\r*$/\r/' "$readme" >"$stage/README.txt"
chmod 755 "$stage/torvek.exe" && chmod 644 "$stage/README.txt"
touch -d "@$epoch" "$stage/torvek.exe" "$stage/README.txt"
rm -f "$zip" && mkdir -p "$(dirname "$zip")"
(cd "$stage" && TZ=UTC0 zip -X -9 -q "$zip" torvek.exe README.txt)
echo "windows-zip: $zip"
