# Cross build for 32-bit ARM Linux, hard-float ABI (Debian's armhf: ARMv7 with VFPv3-D16), with
# Debian's cross compiler (g++-arm-linux-gnueabihf), the target libraries from Debian's multiarch
# packages (...:armhf under /usr/lib/arm-linux-gnueabihf), and the tests run under qemu-arm
# (linux-gnu-cross.cmake says how). No x87 and no unsigned __int128: the software backend, its
# 128-bit products and quotients on the portable path.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TORVEK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TORVEK_CROSS_MULTIARCH arm-linux-gnueabihf)
set(TORVEK_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
