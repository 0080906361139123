// SSE2 form of upsample_chroma, row by row (row_filter.h), sixteen columns
// a step, for every x86-64 processor. SSE2 has no byte multiply-add, so
// each row's samples are widened to 16-bit lanes and T is summed there by
// plain multiplies; the lanes wrap, which is exact because T itself fits.
// An arithmetic shift gives (T + 128) >> 8, and the pack to bytes
// saturates x(j) + that to 0..255.
#include "chroma_upsample.h"
#include "row_filter.h"

#include <emmintrin.h>

namespace {

// T + 128 of one phase over eight columns, from the seven rows widened.
template <int Phase, int K = 0> inline __m128i split_sum(const __m128i x[7], __m128i t)
{
    if constexpr (K == 7) {
        return t;
    } else {
        constexpr int w = split_tap(Phase, K);
        if constexpr (w != 0)
            t = _mm_add_epi16(t, _mm_mullo_epi16(x[K], _mm_set1_epi16(static_cast<short>(w))));
        return split_sum<Phase, K + 1>(x, t);
    }
}

// Both output rows over eight columns, as 16-bit lanes.
inline void half_sse2(const __m128i x[7], __m128i& even, __m128i& odd)
{
    const __m128i round = _mm_set1_epi16(128);
    even = _mm_add_epi16(x[centre_tap], _mm_srai_epi16(split_sum<0>(x, round), 8));
    odd = _mm_add_epi16(x[centre_tap], _mm_srai_epi16(split_sum<1>(x, round), 8));
}

// Sixteen columns starting at column i.
inline void columns_sse2(const uint8_t* const rows[7], long i, uint8_t* even_row, uint8_t* odd_row)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[7], hi[7];
    for (int k = 0; k < 7; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
        lo[k] = _mm_unpacklo_epi8(x, zero);
        hi[k] = _mm_unpackhi_epi8(x, zero);
    }
    __m128i even_lo, odd_lo, even_hi, odd_hi;
    half_sse2(lo, even_lo, odd_lo);
    half_sse2(hi, even_hi, odd_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even_row + i), _mm_packus_epi16(even_lo, even_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd_row + i), _mm_packus_epi16(odd_lo, odd_hi));
}

} // namespace

void upsample_chroma_sse2(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    upsample_rows<16, columns_sse2>(src, dst, horz, vert);
}
