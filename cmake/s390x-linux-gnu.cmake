# Cross build for s390x (big-endian) with Debian's cross compiler; tests
# run under user-mode emulation:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# Needs g++-s390x-linux-gnu and qemu-user. It runs the generic kernels.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR s390x)
debian_cross_build(s390x-linux-gnu qemu-s390x)
