# The native x86-64 build, with its tests and the program run under
# user-mode emulation of a processor without AVX2 (qemu-user), so that the
# baseline SSE2 kernels and the dispatch to them run as on such a machine:
#   cmake -S . -B build-sse2 -DCMAKE_TOOLCHAIN_FILE=cmake/x86-64-without-avx2.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu Nehalem)
