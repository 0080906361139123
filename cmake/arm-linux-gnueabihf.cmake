# Cross build for 32-bit ARM (armhf) with Debian's cross compiler; tests
# run under user-mode emulation:
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# Needs g++-arm-linux-gnueabihf and qemu-user. It runs the generic kernels.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR arm)
debian_cross_build(arm-linux-gnueabihf qemu-arm)
