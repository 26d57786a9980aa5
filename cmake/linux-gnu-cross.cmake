# What every cross build for a Debian Linux target shares: Debian's cross compiler, the target
# libraries from Debian's multiarch packages, and the tests run under qemu-user. A toolchain file
# sets four names and includes this file:
#   CMAKE_SYSTEM_PROCESSOR     the target processor
#   TORVEK_CROSS_TRIPLET       the cross compiler's prefix (g++-TRIPLET, Debian's package of it)
#   TORVEK_CROSS_MULTIARCH     the multiarch folder of the target's libraries (mostly the same
#                              name; i386's is i386-linux-gnu beside the compiler's i686-linux-gnu)
#   TORVEK_CROSS_QEMU          qemu-user's program for the target
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TORVEK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TORVEK_CROSS_TRIPLET}-g++)

# Multiarch: find_library and find_package look in /usr/lib/MULTIARCH. (A find root of
# /usr/TRIPLET would hide those libraries: they are not under that sysroot.)
set(CMAKE_LIBRARY_ARCHITECTURE ${TORVEK_CROSS_MULTIARCH})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TORVEK_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

# CTest runs every test through qemu. Programs that the tests start themselves (the real binary)
# go through the same command.
#
# The dynamic loader and the C library must come from one build of the C library: the loader
# keeps data that libc reads at offsets fixed by that build (the list of cached thread stacks,
# say), and a libc from another Debian revision reads it at other offsets. The cross compiler's
# tree (/usr/TRIPLET/lib) has a loader and a libc, but every other library the tests need is
# multiarch (libstdc++6, libgmp, libvterm, ... of the target), and these pull in the target's
# libc6, whose libc.so.6 the loader finds first through the library cache. A prefix of
# /usr/TRIPLET would pair that tree's loader with the multiarch libc: pthread_create then walks a
# list head that is not one and never returns. So no prefix ("/", host paths as they are): the
# program's interpreter (/lib/ld-linux-aarch64.so.1, /lib/ld-linux-armhf.so.3, /lib/ld-linux.so.2)
# is the target's libc6's own loader.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVEK_CROSS_QEMU} -L /)
