# The native x86-64 build, with its tests and the program run under
# user-mode emulation of a processor with AVX2 and without AVX-512
# (qemu-user), as Haswell to Alder Lake and AMD's processors before Zen 4
# are: the AVX2 forms run there, the one-pass conversion's among them,
# where the machine that builds it may take its AVX-512 form:
#   cmake -S . -B build-avx2 -DCMAKE_TOOLCHAIN_FILE=cmake/x86-64-avx2-without-avx512.cmake
# The emulator cannot give the model's x2apic, tsc-deadline, pcid and
# invpcid, nor transactional memory (hence the model without it), which
# these programs never use, and would warn of them on every run's standard
# error.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu Haswell-noTSX,-x2apic,-tsc-deadline,-pcid,-invpcid)
