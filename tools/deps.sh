#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   tools/deps.sh build   what building the program needs (make run, make install)
#   tools/deps.sh web     what building the web page needs (make web, make web-serve)
#   tools/deps.sh web-check  that and the three browser engines of its tests (make web-check)
#   tools/deps.sh windows what cross-building torvek.exe needs (make windows, make windows-zip)
#   tools/deps.sh         everything: the build, the tests, the benchmarks, the fuzz targets, the
#                         cross builds (aarch64, armhf, i386) and the packages, the web page with
#                         its browser tests and the Windows build with its tests
# As root: one `apt-get update`, then `apt-get install`. Otherwise: prints the exact line and fails.
set -euo pipefail
build_packages=(
  cmake make g++ pkg-config    # the build
  libncurses-dev               # libtinfo (its static archive too): terminal capabilities
)
web_packages=(
  emscripten                   # compiles the program to WebAssembly (brings its clang, binaryen, node modules)
  nodejs                       # runs emscripten's linker; its npm (npm ci) brings the pinned terminal component
  fonts-dejavu-core            # DejaVu Sans Mono: the page's font, every code page 437 glyph one cell wide
  python3-fonttools            # cuts the font down to the code page 437 glyphs (fontTools.subset)
  python3-brotli               # ... and compresses it as WOFF2
  librsvg2-bin                 # rsvg-convert: the page's icons (web/icon.svg) as PNG for the app manifest
)
web_test_packages=(
  chromium                     # the browser tests: Chromium (Blink), headless, driven by puppeteer-core
  firefox-esr                  # ... Firefox (Gecko), headless, driven by puppeteer-core over WebDriver BiDi
  webkit2gtk-driver            # ... WebKit, Safari's engine: WebKitGTK's MiniBrowser and WebKitWebDriver
  xvfb                         # ... the X display MiniBrowser needs (it has no headless mode)
)
windows_packages=(
  g++-mingw-w64-x86-64-posix   # the Windows cross compiler, its C++ threads on winpthreads
)
test_packages=(
  libgtest-dev libgmock-dev    # unit and whole-run tests
  libgmp-dev                   # exact reference arithmetic in tests and fuzz targets
  libmpfr-dev                  # correctly rounded references for the arithmetic conformance tests
  libvterm-dev                 # the terminal emulator that reads the screen in terminal tests
  libbenchmark-dev             # benchmarks
  clang libclang-rt-14-dev     # libFuzzer and its sanitizer runtimes; the software backend's clang build
  g++-aarch64-linux-gnu        # the aarch64 cross build
  qemu-user                    # runs the cross-built test suites
  libncurses-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libgmp-dev:arm64 libmpfr-dev:arm64
  libvterm-dev:arm64           # the aarch64 build's libraries (multiarch)
  libc6:arm64                  # the loader and C library the aarch64 tests run with under qemu
  g++-arm-linux-gnueabihf g++-i686-linux-gnu   # the armhf and i386 cross builds
  libncurses-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libgmp-dev:armhf libmpfr-dev:armhf
  libvterm-dev:armhf libc6:armhf                # the armhf build's libraries, loader and C library
  libncurses-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libgmp-dev:i386 libmpfr-dev:i386
  libvterm-dev:i386 libc6:i386                  # the i386 build's libraries, loader and C library
  dpkg-dev lintian             # the packages: dpkg-shlibdeps (their Depends), lintian (their check)
  wine64                       # runs the Windows build's tests (64-bit Wine only)
  googletest                   # GoogleTest's sources, built with the Windows cross compiler
)
case "${1:-all}" in
  build) packages=("${build_packages[@]}") ;;
  web) packages=("${build_packages[@]}" "${web_packages[@]}") ;;
  web-check) packages=("${build_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}") ;;
  windows) packages=("${build_packages[@]}" "${windows_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}" "${windows_packages[@]}"
                 "${test_packages[@]}") ;;
  *) echo "usage: $0 [build|web|web-check|windows|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  # The cross targets' libraries come through multiarch.
  for arch in arm64 armhf i386; do
    if [[ " ${missing[*]}" == *:$arch* ]]; then
      dpkg --print-foreign-architectures | grep -qx $arch || dpkg --add-architecture $arch
    fi
  done
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "missing packages; install them with:" >&2
  for arch in arm64 armhf i386; do
    if [[ " ${missing[*]}" == *:$arch* ]] && ! dpkg --print-foreign-architectures | grep -qx $arch; then
      echo "  sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
    fi
  done
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
