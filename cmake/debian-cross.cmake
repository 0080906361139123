# What every cross build with Debian's compilers shares. A toolchain file
# sets its processor and calls debian_cross_build with the GNU triplet of
# Debian's cross compiler and, where the tests run under user-mode
# emulation, the qemu-user program for that processor.
set(CMAKE_SYSTEM_NAME Linux)

macro(debian_cross_build triplet)
  set(CMAKE_C_COMPILER ${triplet}-gcc)
  set(CMAKE_CXX_COMPILER ${triplet}-g++)
  # The cross toolchain's own libraries, ahead of any of the host's
  # multiarch ones that its loader's ld.so.cache lists: the loader and the
  # C library must come from one build, or every forked child crashes or
  # spins.
  if(NOT "${ARGN}" STREQUAL "")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ARGN} -L /usr/${triplet} -E LD_LIBRARY_PATH=/usr/${triplet}/lib)
  endif()
  set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()
