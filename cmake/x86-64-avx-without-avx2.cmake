# The native x86-64 build, with its tests and the program run under
# user-mode emulation of a processor with AVX and without AVX2 (qemu-user),
# as Sandy Bridge and Ivy Bridge are: AVX alone must not pass for AVX2, so
# the SSE2 kernels run there, and the C library takes its AVX forms:
#   cmake -S . -B build-avx -DCMAKE_TOOLCHAIN_FILE=cmake/x86-64-avx-without-avx2.cmake
# The emulator cannot give the model's x2apic and tsc-deadline, which user
# programs never see, and would warn of them on every run's standard error.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu SandyBridge,-x2apic,-tsc-deadline)
