#!/usr/bin/env bash
# Gathers the release files of every target into one folder:
#   tools/release.sh OUT_DIR ARCH... [-- FILE...]
# For each ARCH (a Debian architecture: amd64, arm64, armhf, i386) torvek-VERSION-linux-ARCH.tar.gz,
# one folder of that name holding the target's static program (build/static-ARCH/stripped/torvek,
# which starts on any Linux of its processor), its man page, the README and the copyright file;
# each FILE after -- as it is (the packages, the Windows build's zip). Then SHA256SUMS of them all
# (sha256sum -c SHA256SUMS checks them). The archives are made the same from the same sources:
# names sorted, owner root, every mode set here (not the umask's), every time the changelog's
# (SOURCE_DATE_EPOCH), gzip without a name or a time.
set -euo pipefail
out=$(realpath -m "$1")
shift
arches=() extra=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do arches+=("$1"); shift; done
[ $# -gt 0 ] && shift && extra=("$@")
top=$(cd "$(dirname "$0")/.." && pwd)
SOURCE_DATE_EPOCH=$("$top/tools/source-date-epoch.sh")
rm -rf "$out" && mkdir -p "$out"
for arch in "${arches[@]}"; do
  build=$top/build/static-$arch
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=torvek-$version-linux-$arch
  folder=$build/release/$name
  rm -rf "$build/release" && mkdir -p "$folder"
  install -m 755 "$build/stripped/torvek" "$folder/torvek"
  install -m 644 "$top/doc/torvek.1" "$top/README.md" "$top/packaging/copyright" "$folder/"
  chmod 755 "$folder"  # whatever the umask made it
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      -C "$build/release" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
done
[ ${#extra[@]} -eq 0 ] || cp -- "${extra[@]}" "$out/"
(cd "$out" && sha256sum -- $(ls | LC_ALL=C sort) >SHA256SUMS)
echo "release: $out"
ls -l "$out"
