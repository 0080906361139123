# Cross build for little-endian 64-bit MIPS with Debian's cross compiler;
# tests run under user-mode emulation:
#   cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/mips64el-linux-gnuabi64.cmake
# Needs g++-mips64el-linux-gnuabi64 and qemu-user. It runs the generic
# kernels, and has signals that other processors lack (SIGEMT) and lacks
# some that they have (SIGSTKFLT), with other numbers and 127 in all.
set(CMAKE_SYSTEM_NAME Linux)
# As uname -m names it, for either byte order.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(CMAKE_C_COMPILER mips64el-linux-gnuabi64-gcc)
set(CMAKE_CXX_COMPILER mips64el-linux-gnuabi64-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips64el -L /usr/mips64el-linux-gnuabi64)
set(CMAKE_FIND_ROOT_PATH /usr/mips64el-linux-gnuabi64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
