# Cross build for 64-bit RISC-V (riscv64, RV64GC) with Debian's cross
# compiler; tests run under user-mode emulation:
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake
# Needs g++-riscv64-linux-gnu and qemu-user. It runs the generic kernels,
# scalar there: the vector extension is not in the baseline.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
debian_cross_build(riscv64-linux-gnu qemu-riscv64)
