# Cross build for 32-bit x86 (i386) with Debian's cross compiler:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# Needs g++-i686-linux-gnu. The tests and the program run natively, where
# the kernel runs IA-32 programs, on Debian's IA-32 libraries of this
# machine (libc6-i386, lib32stdc++6, lib32gcc-s1): the loader and the
# C library must come from one build, and the cross toolchain's C library
# is another build than the IA-32 loader, which crashes a forked child. It
# runs the generic kernels, scalar there: SSE2 is not in i386's baseline.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
debian_cross_build(i686-linux-gnu)
