#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked, one group or several:
#   tools/deps.sh GROUP...       (no group: all of them)
# Each make target asks for its own group (the Makefile says which); `make check` asks for the
# groups of everything it runs at once, so that a fresh machine installs them in one go.
#
#   build      the program (make run, make install, the release presets)
#   test       the test suite and the benchmarks on this machine (make test, asan, tsan,
#              backend-diff; the dev build)
#   bench      the benchmarks alone (make bench-scaling)
#   clang      the clang builds: the software backend's sanitized suite, the fuzz targets
#   aarch64    the aarch64 cross build and its tests under qemu-user (make aarch64)
#   armhf      the same for 32-bit ARM (make armhf)
#   i386       the same for 32-bit x86 (make i386)
#   web        the web page (make web, make web-serve, make web-bench)
#   web-test   the page's browser tests (make web-check)
#   windows    torvek.exe and its zip (make windows, make windows-zip)
#   windows-test  the Windows build's tests under Wine (make windows-check)
#   packages   the release programs of every target, the .deb and .rpm packages, their checks
#              (make deb, deb-check, static, static-check, rpm, rpm-check, release)
#   format     the code's layout (make format, make format-check)
#   check      every group make check runs
#   all        every group
#
# As root: one `apt-get update`, then `apt-get install` (the foreign architectures a group needs
# added first). Otherwise: prints the exact lines and fails.
set -euo pipefail

build=(
  cmake ninja-build make g++ pkg-config   # the build (CMake's presets generate for Ninja)
  libncurses-dev               # libtinfo (its static archive too): terminal capabilities
)
test=(
  libgtest-dev libgmock-dev    # unit and whole-run tests
  libgmp-dev                   # exact reference arithmetic in tests and fuzz targets
  libmpfr-dev                  # correctly rounded references for the arithmetic conformance tests
  libvterm-dev                 # the terminal emulator that reads the screen in terminal tests
  libbenchmark-dev             # the benchmarks, built with the suite so that they keep building
)
bench=(libbenchmark-dev)
clang=(
  clang libclang-rt-14-dev     # libFuzzer and its sanitizer runtimes; the software backend's clang build
)
# A cross target's program: its compiler, libtinfo's archive of the target (multiarch), and the
# loader and C library its dynamic program runs with under qemu-user (qemu-ARCH -L /).
# cross_program MULTIARCH-ARCH COMPILER-PACKAGE
cross_program() { echo "$2" qemu-user "libncurses-dev:$1" "libc6:$1"; }
# ... and the libraries of its test suite.
cross_tests() { echo "libgtest-dev:$1 libgmock-dev:$1 libgmp-dev:$1 libmpfr-dev:$1 libvterm-dev:$1"; }
aarch64=($(cross_program arm64 g++-aarch64-linux-gnu) $(cross_tests arm64))
armhf=($(cross_program armhf g++-arm-linux-gnueabihf) $(cross_tests armhf))
i386=($(cross_program i386 g++-i686-linux-gnu) $(cross_tests i386))
web=(
  emscripten                   # compiles the program to WebAssembly (brings its clang, binaryen, node modules)
  nodejs                       # runs emscripten's linker; its npm (npm ci) brings the pinned terminal component
  fonts-dejavu-core            # DejaVu Sans Mono: the page's font, every code page 437 glyph one cell wide
  python3-fonttools            # cuts the font down to the code page 437 glyphs (fontTools.subset)
  python3-brotli               # ... and compresses it as WOFF2
  librsvg2-bin                 # rsvg-convert: the page's icons (web/icon.svg) as PNG for the app manifest
)
web_test=(
  chromium                     # the browser tests: Chromium (Blink), headless, driven by puppeteer-core
  firefox-esr                  # ... Firefox (Gecko), headless, driven by puppeteer-core over WebDriver BiDi
  webkit2gtk-driver            # ... WebKit, Safari's engine: WebKitGTK's MiniBrowser and WebKitWebDriver
  xvfb                         # ... the X display MiniBrowser needs (it has no headless mode)
)
windows=(
  g++-mingw-w64-x86-64-posix   # the Windows cross compiler, its C++ threads on winpthreads
  zip                          # the Windows release's zip (its entries' times and modes as set)
)
windows_test=(
  wine64                       # runs the Windows build's tests (64-bit Wine only)
  googletest                   # GoogleTest's sources, built with the Windows cross compiler
)
packages=(
  $(cross_program arm64 g++-aarch64-linux-gnu) $(cross_program armhf g++-arm-linux-gnueabihf)
  $(cross_program i386 g++-i686-linux-gnu)   # every target's program
  dpkg-dev lintian             # the .debs: dpkg-shlibdeps (their Depends), lintian (their check)
  rpm rpmlint                  # the .rpms: rpmbuild and rpm (the scratch-root test), rpmlint (their check)
)
format=(
  clang-format                 # the code's layout (.clang-format)
)

# group NAME: the packages of that group, with those of the groups it builds on.
group() {
  case $1 in
    build) echo "${build[*]}" ;;
    test) echo "${build[*]} ${test[*]}" ;;
    bench) echo "${build[*]} ${bench[*]}" ;;
    clang) echo "${build[*]} ${test[*]} ${clang[*]}" ;;
    aarch64) echo "${build[*]} ${aarch64[*]}" ;;
    armhf) echo "${build[*]} ${armhf[*]}" ;;
    i386) echo "${build[*]} ${i386[*]}" ;;
    web) echo "${build[*]} ${web[*]}" ;;
    web-test) echo "$(group web) $(group test) ${web_test[*]}" ;;
    windows) echo "${build[*]} ${windows[*]}" ;;
    windows-test) echo "$(group windows) $(group test) ${windows_test[*]}" ;;
    packages) echo "${build[*]} ${packages[*]}" ;;
    format) echo "${format[*]}" ;;
    check)
      for g in test clang aarch64 armhf i386 web-test windows-test packages format; do group $g; done ;;
    all) group check ;;
    *) echo "deps.sh: no group '$1' (groups: build test bench clang aarch64 armhf i386 web web-test" \
            "windows windows-test packages format check all)" >&2
       return 2 ;;
  esac
}

wanted=()
for g in "${@:-all}"; do
  list=$(group "$g") || exit 2
  wanted+=($list)
done
missing=()
for p in $(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++'); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# The foreign architectures the missing packages are of (the cross targets' libraries).
foreign=()
for arch in arm64 armhf i386; do
  if [[ " ${missing[*]}" == *:$arch* ]] && ! dpkg --print-foreign-architectures | grep -qx $arch; then
    foreign+=("$arch")
  fi
done
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  for arch in "${foreign[@]}"; do dpkg --add-architecture "$arch"; done
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "missing packages; install them with:" >&2
  for arch in "${foreign[@]}"; do
    echo "  sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
  done
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
