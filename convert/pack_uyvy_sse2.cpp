// SSE2 form of pack_uyvy, for every x86-64 processor. The planes have no
// row padding, so a frame packs as one run: every 16 luma samples take 8 cb
// and 8 cr samples and give 32 output bytes.
#include "frame_layout.h"

#include <immintrin.h>

void pack_uyvy_sse2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    const long samples = long{horz} * vert;
    long n = 0;
    for (; n + 16 <= samples; n += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + n));
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + n / 2));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + n / 2));
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n), _mm_unpacklo_epi8(uv, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n + 16), _mm_unpackhi_epi8(uv, y));
    }
    pack_uyvy_run(luma + n, cb + n / 2, cr + n / 2, out + 2 * n, 2 * (samples - n));
}
