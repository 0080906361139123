# Cross build for little-endian 64-bit MIPS with Debian's cross compiler;
# tests run under user-mode emulation:
#   cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/mips64el-linux-gnuabi64.cmake
# Needs g++-mips64el-linux-gnuabi64 and qemu-user. It runs the generic
# kernels, scalar there, and has signals that other processors lack
# (SIGEMT) and lacks some that they have (SIGSTKFLT), with other numbers
# and 127 in all.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# As uname -m names it, for either byte order.
set(CMAKE_SYSTEM_PROCESSOR mips64)
debian_cross_build(mips64el-linux-gnuabi64 qemu-mips64el)
