# The one decision of which kernels a build has, from the processor it
# targets. Every place that differs by processor reads MORVELANT_ARCH: the
# kernel sources (CMakeLists.txt), the hardening flags
# (cmake/hardening.cmake) and the code, through the generated header convert/arch.h, whose
# ARCH_X86_64, ARCH_AARCH64 and ARCH_PPC64LE are 1 or 0.
#   x86_64   64-bit x86: SSE2 kernels (its baseline), AVX2 kernels called
#            only where the processor has AVX2, and the one-pass AVX-512
#            form only where it has AVX-512 BW, VBMI and VBMI2
#   aarch64  64-bit ARM: NEON kernels (its baseline)
#   ppc64le  64-bit little-endian POWER: VSX kernels (its POWER8 baseline)
#   generic  any other processor: the plain C++ kernels alone
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(MORVELANT_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(MORVELANT_ARCH aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ppc64le|powerpc64le)$")
  set(MORVELANT_ARCH ppc64le)
else()
  set(MORVELANT_ARCH generic)
endif()
message(STATUS "Kernels for ${CMAKE_SYSTEM_PROCESSOR}: ${MORVELANT_ARCH}")

string(COMPARE EQUAL "${MORVELANT_ARCH}" x86_64 ARCH_X86_64)
string(COMPARE EQUAL "${MORVELANT_ARCH}" aarch64 ARCH_AARCH64)
string(COMPARE EQUAL "${MORVELANT_ARCH}" ppc64le ARCH_PPC64LE)
foreach(flag ARCH_X86_64 ARCH_AARCH64 ARCH_PPC64LE)
  if(${flag})
    set(${flag} 1)
  else()
    set(${flag} 0)
  endif()
endforeach()
set(MORVELANT_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../convert/arch.h.in ${MORVELANT_GENERATED_INCLUDE}/convert/arch.h @ONLY)
