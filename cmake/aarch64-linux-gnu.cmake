# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu), the target
# libraries from Debian's multiarch packages (...:arm64 under /usr/lib/aarch64-linux-gnu), and the
# tests run under qemu-aarch64 (linux-gnu-cross.cmake says how):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TORVEK_CROSS_TRIPLET aarch64-linux-gnu)
set(TORVEK_CROSS_MULTIARCH aarch64-linux-gnu)
set(TORVEK_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
