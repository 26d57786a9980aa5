#!/usr/bin/env bash
# Builds the Debian package of one target from its release build:
#   tools/deb.sh BUILD_DIR ARCH OUT_DIR
# BUILD_DIR is a built preset of the program (build/package-ARCH), ARCH its Debian architecture
# (amd64, arm64, armhf, i386); torvek_VERSION_ARCH.deb goes to OUT_DIR. The version is the
# project's (CMakeLists.txt), and must be the version of packaging/changelog's latest entry,
# which also gives the maintainer and the time stamp of every file (SOURCE_DATE_EPOCH), so the
# same sources give the same package. The package holds the program (stripped), its man page,
# the copyright file (packaging/copyright), the changelog and a lintian override (below).
# Depends is what dpkg-shlibdeps finds the program linked with: the C library, as libstdc++,
# libgcc and libtinfo are linked in.
# The staged tree is left in BUILD_DIR/deb/debian/torvek (make release takes the program there).
set -euo pipefail
build=$(realpath "$1") arch=$2 out=$(realpath -m "$3")
top=$(cd "$(dirname "$0")/.." && pwd)
changelog=$top/packaging/changelog

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(dpkg-parsechangelog -l "$changelog" -SVersion)
if [ "$logged" != "$version" ]; then
  echo "deb: packaging/changelog's latest entry is $logged, the project is $version: add an entry" >&2
  exit 1
fi
maintainer=$(dpkg-parsechangelog -l "$changelog" -SMaintainer)
SOURCE_DATE_EPOCH=$("$top/tools/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

# dpkg-shlibdeps reads the package names from debian/control and wants the program where a
# package build stages it, debian/PACKAGE (beside its DEBIAN); for a cross target it looks the libraries up in that
# architecture's multiarch folders and packages (libc6:ARCH).
scratch=$build/deb
stage=$scratch/debian/torvek
rm -rf "$scratch" && mkdir -p "$scratch/debian"
printf 'Source: torvek\n\nPackage: torvek\nArchitecture: any\n' >"$scratch/debian/control"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
"$top/tools/strip-program.sh" "$build" "$stage/usr/bin/torvek"
gzip -9n "$stage/usr/share/man/man1/torvek.1"
install -D -m 644 "$top/packaging/copyright" "$stage/usr/share/doc/torvek/copyright"
gzip -9n <"$changelog" >"$stage/usr/share/doc/torvek/changelog.gz"  # a native package's changelog
install -D -m 644 "$top/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/torvek"

mkdir -p "$stage/DEBIAN"
depends=$(cd "$scratch" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O debian/torvek/usr/bin/torvek | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "deb: dpkg-shlibdeps found no dependency for $stage/usr/bin/torvek" >&2; exit 1; }

(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" "$top/packaging/control" >"$stage/DEBIAN/control"
find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/usr/bin/torvek"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/torvek_${version}_${arch}.deb" >/dev/null
echo "deb: $out/torvek_${version}_${arch}.deb (Depends: $depends)"
