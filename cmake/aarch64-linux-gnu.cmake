# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu), the target
# libraries from Debian's multiarch packages (...:arm64 under /usr/lib/aarch64-linux-gnu), and the
# tests run under qemu-user with the multiarch loader and C library:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: find_library and find_package look in /usr/lib/aarch64-linux-gnu. (A find root of
# /usr/aarch64-linux-gnu would hide those libraries: they are not under that sysroot.)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# CTest runs every test through qemu. Programs that the tests start themselves (the real binary)
# go through the same command.
#
# The dynamic loader and the C library must come from one build of the C library: the loader
# keeps data that libc reads at offsets fixed by that build (the list of cached thread stacks,
# say), and a libc from another Debian revision reads it at other offsets. The cross compiler's
# tree (/usr/aarch64-linux-gnu/lib) has a loader and a libc, but every other library the tests
# need is multiarch (libstdc++6:arm64, libgmp, libvterm, ...), and these pull in libc6:arm64,
# whose libc.so.6 the loader finds first through the library cache. A prefix of
# /usr/aarch64-linux-gnu would pair that tree's loader with the multiarch libc: pthread_create
# then walks a list head that is not one and never returns. So no prefix ("/", host paths as they
# are): the program's interpreter /lib/ld-linux-aarch64.so.1 is libc6:arm64's own loader.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
