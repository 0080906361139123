/*
 * The conversion of planar 4:2:0 8-bit pictures to packed UYVY 4:2:2, in
 * memory, with the six-tap vertical chroma filter of the morvelant program:
 * a dense frame gets exactly the bytes of the program's output file. C99
 * and C++ alike.
 *
 * morvelant_i420_to_uyvy converts a picture of width x height luma samples.
 * Luma row r is at src_y + r * src_stride_y (width samples); row r of each
 * chroma plane at src_cb + r * src_stride_cb and src_cr + r * src_stride_cr
 * (width / 2 samples, height / 2 rows); output row r at dst_uyvy + r *
 * dst_stride_uyvy (2 * width bytes: Cb, Y, Cr, Y for each pixel pair).
 * Both sizes must be positive and even, and each stride at least its row.
 *
 * morvelant_upsample_chroma is the filter alone: width and height are the
 * source chroma plane's, any positive numbers; row r of it is at src + r *
 * src_stride (width samples), and output rows 2r and 2r + 1, made from the
 * rows around r, at dst + 2r * dst_stride and dst + (2r + 1) * dst_stride
 * (width samples each, 2 * height rows in all). Each stride must be at
 * least width.
 *
 * Both return 0, or -EINVAL (from <errno.h>) when a pointer is null, a
 * size is out of range or a stride is shorter than its row; a refused call
 * reads and writes nothing. A call reads only the rows' samples and writes
 * only the rows' bytes: the padding between rows is left as it is. Sources
 * and destination must not overlap. Pointers may have any alignment; the
 * only limits on the sizes are their types. Every function is reentrant
 * and thread-safe, allocates nothing and needs no initialisation. An
 * output of 8 MiB or more, which would not stay in the cache, may be
 * written past it (on x86-64 with AVX-512, its rows that start on a cache
 * line), and is complete and visible to every thread when the call
 * returns.
 *
 * morvelant_version() is MORVELANT_VERSION_MAJOR * 10000 +
 * MORVELANT_VERSION_MINOR * 100 + MORVELANT_VERSION_PATCH of the library
 * that runs, which may be newer than the header a program was built with.
 */
#ifndef MORVELANT_H
#define MORVELANT_H

#include <stddef.h>
#include <stdint.h>

#include "morvelant_version.h"

#if defined(__GNUC__)
#define MORVELANT_API __attribute__((visibility("default")))
#else
#define MORVELANT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

MORVELANT_API int morvelant_i420_to_uyvy(const uint8_t *src_y, ptrdiff_t src_stride_y, const uint8_t *src_cb,
                                         ptrdiff_t src_stride_cb, const uint8_t *src_cr, ptrdiff_t src_stride_cr,
                                         uint8_t *dst_uyvy, ptrdiff_t dst_stride_uyvy, int width, int height);

MORVELANT_API int morvelant_upsample_chroma(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                                            ptrdiff_t dst_stride, int width, int height);

MORVELANT_API int morvelant_version(void);

#ifdef __cplusplus
}
#endif

#endif
