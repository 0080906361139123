// SSE2 form of upsample_chroma, row by row (row_filter.h), eight columns a
// step, for every x86-64 processor. SSE2 has no byte multiply-add, so each
// input row's eight samples are widened to 16-bit lanes and weighed for
// both output rows at once; the sums wrap in their lanes, which is exact
// because T itself fits. An arithmetic shift gives (T + 128) >> 8, and the
// pack to bytes saturates x(j) + that to 0..255. Eight columns keep every
// value of a step in the sixteen vector registers.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <emmintrin.h>

namespace {

// split_tap(phase, k) in every 16-bit lane, kept opaque so that the
// compiler multiplies, one instruction a tap, instead of expanding each
// known weight into a chain of shifts and adds.
inline __m128i weights(int phase, int k)
{
    __m128i w = _mm_set1_epi16(static_cast<short>(split_tap(phase, k)));
    __asm__("" : "+x"(w));
    return w;
}

template <int K = 0>
inline void add_rows(const uint8_t* const rows[7], ptrdiff_t i, __m128i& even, __m128i& odd, __m128i& centre)
{
    if constexpr (K < 7) {
        const __m128i x =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[K] + i)), _mm_setzero_si128());
        if constexpr (split_tap(0, K) != 0)
            even = _mm_add_epi16(even, _mm_mullo_epi16(x, weights(0, K)));
        if constexpr (split_tap(1, K) != 0)
            odd = _mm_add_epi16(odd, _mm_mullo_epi16(x, weights(1, K)));
        if constexpr (K == centre_tap)
            centre = x;
        add_rows<K + 1>(rows, i, even, odd, centre);
    }
}

// Eight columns starting at column i.
inline void columns_sse2(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row, uint8_t* odd_row)
{
    const __m128i round = _mm_set1_epi16(128);
    __m128i even = round, odd = round, centre;
    add_rows(rows, i, even, odd, centre);
    even = _mm_add_epi16(centre, _mm_srai_epi16(even, 8));
    odd = _mm_add_epi16(centre, _mm_srai_epi16(odd, 8));
    const __m128i both = _mm_packus_epi16(even, odd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(even_row + i), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(odd_row + i), _mm_unpackhi_epi64(both, both));
}

inline __m128i widened(const uint8_t* row)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
}

// Eight columns of one plane walked down the windows, widened to 16-bit
// lanes.
using Strip = WidenedRows<widened>;

template <int K = 0> inline void add_widened(const __m128i x[7], __m128i& even, __m128i& odd)
{
    if constexpr (K < 7) {
        if constexpr (split_tap(0, K) != 0)
            even = _mm_add_epi16(even, _mm_mullo_epi16(x[K], weights(0, K)));
        if constexpr (split_tap(1, K) != 0)
            odd = _mm_add_epi16(odd, _mm_mullo_epi16(x[K], weights(1, K)));
        add_widened<K + 1>(x, even, odd);
    }
}

// Both output rows of the strip's window, [even 0-7 | odd 0-7].
inline __m128i window_rows(const Strip& s)
{
    const __m128i round = _mm_set1_epi16(128);
    __m128i even = round, odd = round;
    add_widened(s.x, even, odd);
    even = _mm_add_epi16(s.x[centre_tap], _mm_srai_epi16(even, 8));
    odd = _mm_add_epi16(s.x[centre_tap], _mm_srai_epi16(odd, 8));
    return _mm_packus_epi16(even, odd);
}

// One output row's 32 bytes from 8 chroma pairs and 16 luma samples.
inline void pack_row(__m128i uv, const uint8_t* luma, uint8_t* out)
{
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(uv, y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(uv, y));
}

// A window's two output rows from [cb even | cb odd] and [cr even | cr
// odd], whose interleave, lane by lane, gives each row's pairs in order.
inline void pack_window(__m128i cb_rows, __m128i cr_rows, const uint8_t* luma, ptrdiff_t luma_stride, uint8_t* out,
                        ptrdiff_t out_stride)
{
    pack_row(_mm_unpacklo_epi8(cb_rows, cr_rows), luma, out);
    pack_row(_mm_unpackhi_epi8(cb_rows, cr_rows), luma + luma_stride, out + out_stride);
}

} // namespace

void upsample_chroma_sse2(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    upsample_rows<8, columns_sse2>(src, dst, horz, vert);
}

void filter_rows_sse2(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width)
{
    filter_row<8, columns_sse2>(rows, even_row, odd_row, width);
}

void convert_rows_sse2(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    walk_strips<8, Strip, __m128i, Strip::at, Strip::next, window_rows, pack_window>(cb, cr, luma, luma_stride, out,
                                                                                     out_stride, w2, windows);
}
