/*
 * Frame layouts and UYVY packing.
 *
 * All planes are dense runs of 8-bit samples, top row first, no header, no
 * row padding. For a picture of horz x vert luma samples:
 *
 *   planar 4:2:0 frame  luma      vert x horz            at 0
 *                       chroma 1  (vert/2) x (horz/2)    at horz*vert
 *                       chroma 2  (vert/2) x (horz/2)    at horz*vert + (horz/2)*(vert/2)
 *   4:2:2 chroma plane  2*(vert>>1) rows of (horz>>1) samples
 *   UYVY frame          vert rows of 2*horz bytes; pixel pair 2c, 2c+1 of row r
 *                       is  cb[c] y[2c] cr[c] y[2c+1]  of row r
 *
 * pack_uyvy(luma, cb, cr, out, horz, vert) writes 2*horz*vert bytes to out:
 * every odd byte is the next luma sample, bytes at multiples of 4 the next
 * cb sample, the remaining even bytes the next cr sample. The read positions
 * run straight across row ends. For even sizes it consumes the whole luma
 * plane and (horz>>1)*2*(vert>>1) samples of each chroma plane.
 *
 * pack_uyvy_run(luma, cb, cr, out, n) writes output bytes 0 .. n-1 of that
 * walk; the vector packers finish a frame with it, from a multiple of four
 * output bytes.
 *
 * All forms give the same bytes (convert/dispatch.h lists them and chooses
 * among them):
 *   pack_uyvy          the chosen form
 *   pack_uyvy_c        the reference, one output byte at a time
 *   pack_uyvy_generic  one pixel pair at a time in plain C++, for the
 *                      compiler to vectorise; any processor
 *   pack_uyvy_sse2     x86-64, any x86-64 processor
 *   pack_uyvy_avx2     x86-64 processors with AVX2
 *   pack_uyvy_neon     AArch64
 *   pack_uyvy_vsx      ppc64el (POWER8 and later)
 */
#pragma once

#include "convert/arch.h"

#include <cstddef>
#include <cstdint>

inline constexpr long frame_bytes_for(long horz, long vert) { return horz * vert * 3 / 2; }
inline constexpr long uyvy_bytes_for(long horz, long vert) { return 2 * horz * vert; }
inline constexpr long chroma422_bytes_for(long horz, long vert) { return (horz >> 1) * 2 * (vert >> 1); }
inline constexpr long cb_offset(long horz, long vert) { return horz * vert; }
inline constexpr long cr_offset(long horz, long vert) { return horz * vert + (horz / 2) * (vert / 2); }

void pack_uyvy(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
void pack_uyvy_c(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
void pack_uyvy_generic(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
void pack_uyvy_run(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, long n);

#if ARCH_X86_64
void pack_uyvy_sse2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
void pack_uyvy_avx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
#endif
#if ARCH_AARCH64
void pack_uyvy_neon(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
#endif
#if ARCH_PPC64LE
void pack_uyvy_vsx(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);
#endif
