// Preloaded into a run of the program: every allocation of exactly the
// size of the filter's table fails.
#include "convert/chroma_upsample.h"

#include <cstddef>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) { return size == clip_bytes ? nullptr : __libc_malloc(size); }
