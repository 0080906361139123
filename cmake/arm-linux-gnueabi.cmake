# Cross build for 32-bit ARM with software floating point (armel, ARMv5TE)
# with Debian's cross compiler; tests run under user-mode emulation:
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
# Needs g++-arm-linux-gnueabi and qemu-user. It runs the generic kernels,
# scalar there.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR armv5te)
debian_cross_build(arm-linux-gnueabi qemu-arm)
