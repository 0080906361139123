# Cross build for 32-bit x86 (i386) with Debian's cross compiler:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# Needs g++-i686-linux-gnu. The tests run natively, where the kernel runs
# IA-32 programs, each through the cross toolchain's own loader with its
# libraries: the host's IA-32 loader (libc6-i386) is another build of the
# C library, and a forked child of a program it loads crashes. It runs the
# generic kernels, scalar there: SSE2 is not in i386's baseline.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
debian_cross_build(i686-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
