#!/usr/bin/env bash
# Builds the .rpm of one target from its static program:
#   tools/rpm.sh BUILD_DIR ARCH OUT_DIR
# BUILD_DIR is the target's built static preset (build/static-ARCH), ARCH its Debian architecture
# (amd64, arm64, armhf, i386), named in RPM's way here (x86_64, aarch64, armv7hl, i686);
# torvek-VERSION-1.RPM_ARCH.rpm goes to OUT_DIR. rpmbuild (Debian's) makes it from
# packaging/torvek.spec and the files staged in its build folder: the program (stripped), its man
# page, the README and the copyright file (the licences). The version is the project's and must
# be packaging/changelog's latest, as for the .deb; the changelog becomes the spec's %changelog.
# The same sources give the same package: every time in it (the build time, the files' times)
# the changelog's (SOURCE_DATE_EPOCH), the build host a fixed name, the payload's order fixed.
set -euo pipefail
build=$(realpath "$1") arch=$2 out=$(realpath -m "$3")
top=$(cd "$(dirname "$0")/.." && pwd)
changelog=$top/packaging/changelog
case $arch in
  amd64) rpm_arch=x86_64 ;;
  arm64) rpm_arch=aarch64 ;;
  armhf) rpm_arch=armv7hl ;;  # ARMv7, hard-float ABI: Debian's armhf
  i386) rpm_arch=i686 ;;
  *) echo "rpm: no RPM architecture for $arch" >&2; exit 1 ;;
esac
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(dpkg-parsechangelog -l "$changelog" -SVersion)
if [ "$logged" != "$version" ]; then
  echo "rpm: packaging/changelog's latest entry is $logged, the project is $version: add an entry" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$("$top/tools/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

# packaging/changelog's entries as RPM's: "* Sat Dec 26 2026 NAME <MAIL> - VERSION-1", then a
# "- " line for each item.
rpm_changelog() {
  local line version= who when items=()
  while IFS= read -r line; do
    case $line in
      "torvek ("*) version=${line#*(} version=${version%%)*} ;;
      "  * "*) items+=("- ${line#  \* }") ;;
      "    "*) items[-1]+=" ${line#    }" ;;
      " -- "*)
        who=${line#' -- '} who=${who%%>*}'>' when=${line##*>  }
        echo "* $(LC_ALL=C date -u -d "$when" '+%a %b %d %Y') $who - $version-1"
        printf '%s\n' "${items[@]}"
        echo
        items=() ;;
    esac
  done <"$changelog"
}

scratch=$build/rpm
rm -rf "$scratch" && mkdir -p "$scratch/BUILD" "$scratch/SPECS"
install -m 755 "$build/stripped/torvek" "$scratch/BUILD/torvek"
gzip -9n <"$top/doc/torvek.1" >"$scratch/BUILD/torvek.1.gz"
install -m 644 "$top/README.md" "$top/packaging/copyright" "$scratch/BUILD/"
{ cat "$top/packaging/torvek.spec"; echo "%changelog"; rpm_changelog; } >"$scratch/SPECS/torvek.spec"
rpmbuild --quiet -bb >/dev/null --target "$rpm_arch-linux" \
  --define "_topdir $scratch" --define "torvek_version $version" \
  --define "torvek_packager $(dpkg-parsechangelog -l "$changelog" -SMaintainer)" \
  --define "_buildhost reproducible.torvek" \
  --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
  --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
  "$scratch/SPECS/torvek.spec"
mkdir -p "$out"
mv "$scratch/RPMS/torvek-$version-1.$rpm_arch.rpm" "$out/"
echo "rpm: $out/torvek-$version-1.$rpm_arch.rpm"
