// AVX2 form of pack_uyvy: 32 luma samples, 16 cb and 16 cr samples give
// 64 output bytes a step.
#include "frame_layout.h"

#include <immintrin.h>

void pack_uyvy_avx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    const long samples = long{horz} * vert;
    long n = 0;
    for (; n + 32 <= samples; n += 32) {
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + n));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + n / 2));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + n / 2));
        // Chroma pairs 0-7 in the low lane, 8-15 in the high lane, beside
        // luma 0-15 and 16-31 of the same lanes.
        const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
        const __m256i lo = _mm256_unpacklo_epi8(uv, y); // out 0-15 | out 32-47
        const __m256i hi = _mm256_unpackhi_epi8(uv, y); // out 16-31 | out 48-63
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * n), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * n + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    pack_uyvy_run(luma + n, cb + n / 2, cr + n / 2, out + 2 * n, 2 * (samples - n));
}
