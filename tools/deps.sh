#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root: one `apt-get update`, then `apt-get install`. Otherwise: prints the exact line and fails.
set -euo pipefail
packages=(
  cmake make g++ pkg-config    # the build
  libncurses-dev               # libtinfo: terminal capabilities
  libgtest-dev libgmock-dev    # unit and whole-run tests
  libgmp-dev                   # exact reference arithmetic in tests and fuzz targets
  libmpfr-dev                  # correctly rounded references for the arithmetic conformance tests
  libvterm-dev                 # the terminal emulator that reads the screen in terminal tests
  libbenchmark-dev             # benchmarks
  clang libclang-rt-14-dev     # libFuzzer and its sanitizer runtimes
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
