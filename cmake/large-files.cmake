# Inputs of any size and files of any date on 32-bit processors, in every
# target alike: off_t 64 bits wide, so that open and fstat take a file
# over 2 GiB, and time_t too where the C library offers it (glibc 2.34 and
# later), so that fstat takes a file dated past 2038. A 64-bit processor
# has both already.
include(CheckCXXSourceCompiles)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(large_file_definitions _FILE_OFFSET_BITS=64)
  set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
  check_cxx_source_compiles("
    #include <ctime>
    #include <sys/types.h>
    static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8);
    int main() {}" c_library_takes_time_bits_64)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(c_library_takes_time_bits_64)
    list(APPEND large_file_definitions _TIME_BITS=64)
  endif()
  add_compile_definitions(${large_file_definitions})
  message(STATUS "32-bit build: ${large_file_definitions}")
endif()
