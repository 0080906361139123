// Preloaded into a run of the program: every allocation of exactly 1024
// bytes, the size of the filter's table, fails.
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) { return size == 1024 ? nullptr : __libc_malloc(size); }
