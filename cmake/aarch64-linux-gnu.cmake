# Cross build for AArch64 with Debian's cross compiler; tests run under
# user-mode emulation:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu and qemu-user.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
debian_cross_build(aarch64-linux-gnu qemu-aarch64)
