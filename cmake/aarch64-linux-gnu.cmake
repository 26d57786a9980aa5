# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu), the target
# libraries from Debian's multiarch packages (...:arm64 under /usr/lib/aarch64-linux-gnu), and the
# tests run under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: find_library and find_package look in /usr/lib/aarch64-linux-gnu. (A find root of
# /usr/aarch64-linux-gnu would hide those libraries: they are not under that sysroot.)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# CTest runs every test through qemu; -L finds the arm64 dynamic loader and C library. Programs
# that the tests start themselves (the real binary) go through the same command.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
