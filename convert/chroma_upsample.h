/*
 * Vertical chroma upsampling, 4:2:0 to 4:2:2, and the saturation table.
 *
 * Clip points at byte clip_offset (384) of a block of clip_bytes (1024), so
 * Clip[i] is valid for i in -384..639: 0 below 0, i for 0..255, 255 above
 * 255. init_clip builds it once and reports false if the block cannot be
 * allocated; the block is never released.
 *
 * upsample_chroma(src, dst, horz, vert) takes the luma sizes and works on
 * w2 = horz >> 1 columns and h2 = vert >> 1 rows. It reads the w2 x h2 plane
 * at src (row j, column i at src[w2*j + i]) and writes 2*h2 rows of w2
 * samples to dst (row r at dst[w2*r]), nothing before or after. Input row j
 * gives output rows 2j and 2j+1, six-tap sums in 256ths of the rows around
 * j (chroma_taps), each tap clamped to the nearest edge row on its own:
 *
 *   row 2j   :  3 x(j-3) - 16 x(j-2) + 67 x(j-1) + 227 x(j) - 32 x(j+1) +  7 x(j+2)
 *   row 2j+1 :  7 x(j-2) - 32 x(j-1) + 227 x(j) + 67 x(j+1) - 16 x(j+2) +  3 x(j+3)
 *
 * Each sum gets 128 added, is shifted right 8 bits (arithmetic, so it rounds
 * toward minus infinity) and is saturated to 0..255. The sums lie within
 * -48..303 after the shift. Writes nothing when w2 or h2 is 0. src and dst
 * must not overlap.
 *
 * All forms below give the same bytes (convert/dispatch.h lists them and
 * chooses among them):
 *   upsample_chroma          the chosen form
 *   upsample_chroma_c        the reference: column by column, one Clip
 *                            lookup per sample; the only one that reads
 *                            Clip, so it needs init_clip to have succeeded
 *   upsample_chroma_generic  row by row in plain C++, for the compiler to
 *                            vectorise; any processor
 *   upsample_chroma_sse2     x86-64, any x86-64 processor
 *   upsample_chroma_avx2     x86-64 processors with AVX2
 *   upsample_chroma_neon     AArch64
 *   upsample_chroma_vsx      ppc64el (POWER8 and later)
 */
#pragma once

#include "convert/arch.h"

#include <cstdint>

// Weights in 256ths by the offset of the input row from j, -3 .. +3:
// chroma_taps[0] makes output row 2j, chroma_taps[1] row 2j+1.
inline constexpr int chroma_taps[2][7] = {
    {3, -16, 67, 227, -32, 7, 0},
    {0, 7, -32, 227, 67, -16, 3},
};

inline constexpr int clip_bytes = 1024;
inline constexpr int clip_offset = 384;

extern uint8_t* Clip;

bool init_clip();

void upsample_chroma(const uint8_t* src, uint8_t* dst, int horz, int vert);
void upsample_chroma_c(const uint8_t* src, uint8_t* dst, int horz, int vert);
void upsample_chroma_generic(const uint8_t* src, uint8_t* dst, int horz, int vert);

#if ARCH_X86_64
void upsample_chroma_sse2(const uint8_t* src, uint8_t* dst, int horz, int vert);
void upsample_chroma_avx2(const uint8_t* src, uint8_t* dst, int horz, int vert);
#endif
#if ARCH_AARCH64
void upsample_chroma_neon(const uint8_t* src, uint8_t* dst, int horz, int vert);
#endif
#if ARCH_PPC64LE
void upsample_chroma_vsx(const uint8_t* src, uint8_t* dst, int horz, int vert);
#endif
