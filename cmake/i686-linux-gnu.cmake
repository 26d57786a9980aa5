# Cross build for 32-bit x86 Linux (Debian's i386: i686, x87 floating point, no SSE assumed), with
# Debian's cross compiler (g++-i686-linux-gnu), the target libraries from Debian's multiarch
# packages (...:i386 under /usr/lib/i386-linux-gnu), and the tests run under qemu-i386
# (linux-gnu-cross.cmake says how). The processor has its x87, so both backends build, the x87
# the default; there is no unsigned __int128, so the 128-bit helper takes its portable path.
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TORVEK_CROSS_TRIPLET i686-linux-gnu)
set(TORVEK_CROSS_MULTIARCH i386-linux-gnu)
set(TORVEK_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
