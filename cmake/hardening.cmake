# Hardening for every build type but Debug, as Debian builds its packages:
# the program reads files that come from anywhere. Stack protector, libc
# calls checked against the sizes the compiler knows (which needs
# optimisation, hence not Debug), probes for stacks that grow past the guard
# page, the processor's control-flow protection, a position-independent
# executable, and relocations made read-only and bound at start-up. Each
# flag is used only where this compiler and linker take it, so that builds
# for other processors still configure.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(hardening_compile_flags -fstack-protector-strong -fstack-clash-protection)
if(MORVELANT_ARCH STREQUAL x86_64)
  list(APPEND hardening_compile_flags -fcf-protection)
elseif(MORVELANT_ARCH STREQUAL aarch64)
  list(APPEND hardening_compile_flags -mbranch-protection=standard)
endif()
foreach(flag IN LISTS hardening_compile_flags)
  string(MAKE_C_IDENTIFIER "compiler_takes${flag}" takes)
  check_cxx_compiler_flag(${flag} ${takes})
  if(${takes})
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  endif()
endforeach()
# Level 2 unless the distribution's flags or the compiler's own defaults
# set a level already, which then stands: a distribution that asks for 3
# keeps 3. The header is read before any source line, after the command
# line's definitions.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-include${CMAKE_CURRENT_LIST_DIR}/default_fortify.h>)

check_linker_flag(CXX -Wl,-z,relro,-z,now linker_takes_relro_now)
if(linker_takes_relro_now)
  add_link_options($<$<NOT:$<CONFIG:Debug>>:-Wl,-z,relro,-z,now>)
endif()

check_pie_supported(LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
