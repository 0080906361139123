# Cross build for 64-bit little-endian POWER (ppc64el, POWER8 and later)
# with Debian's cross compiler; tests run under user-mode emulation:
#   cmake -S . -B build-ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake
# Needs g++-powerpc64le-linux-gnu and qemu-user. It runs the VSX kernels:
# VSX is part of the baseline.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
debian_cross_build(powerpc64le-linux-gnu qemu-ppc64le)
