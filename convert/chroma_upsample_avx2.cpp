// AVX2 forms of upsample_chroma, row by row (row_filter.h), thirty-two
// columns a step, and of the one-pass conversion, sixteen columns a step
// down the windows of a call. Rows are interleaved in pairs so that one
// maddubs weighs two rows at once; T is summed in 16-bit lanes, (T + 128) >> 8 comes from
// one mulhrs, and the pack to bytes saturates x(j) + that to 0..255.
//
// The whole file is built for AVX2, at -O3 (CMakeLists.txt), so that the
// shared row walk takes the column step inline; only the functions of
// chroma_upsample.h and one_pass.h leave it, and only processors with AVX2
// get to call them.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <immintrin.h>

namespace {

// Two rows interleaved byte by byte, over the low (H = 0) or high (H = 1)
// eight columns of each 128-bit lane.
template <int H> inline __m256i interleave(__m256i upper, __m256i lower)
{
    return H == 0 ? _mm256_unpacklo_epi8(upper, lower) : _mm256_unpackhi_epi8(upper, lower);
}

// One half of a 32-column step, those columns of H, as 16-bit sums: even
// and odd get x(j) + ((T + 128) >> 8) of the two output rows.
template <int H> inline void half_avx2(const __m256i x[7], __m256i& even, __m256i& odd)
{
    const __m256i w_even0 = _mm256_set1_epi16(pair(split_tap(0, 0), split_tap(0, 1)));
    const __m256i w_even1 = _mm256_set1_epi16(pair(split_tap(0, 2), split_tap(0, 3)));
    const __m256i w_even2 = _mm256_set1_epi16(pair(split_tap(0, 4), split_tap(0, 5)));
    const __m256i w_odd0 = _mm256_set1_epi16(pair(split_tap(1, 1), split_tap(1, 2)));
    const __m256i w_odd1 = _mm256_set1_epi16(pair(split_tap(1, 3), split_tap(1, 4)));
    const __m256i w_odd2 = _mm256_set1_epi16(pair(split_tap(1, 5), split_tap(1, 6)));
    // mulhrs by 128 is (t * 128 + 2^14) >> 15, which is (t + 128) >> 8.
    const __m256i round = _mm256_set1_epi16(128);

    // x[0..6] are rows j-3 .. j+3.
    const __m256i centre = interleave<H>(x[2], x[3]);
    __m256i t0 = _mm256_maddubs_epi16(interleave<H>(x[0], x[1]), w_even0);
    t0 = _mm256_add_epi16(t0, _mm256_maddubs_epi16(centre, w_even1));
    t0 = _mm256_add_epi16(t0, _mm256_maddubs_epi16(interleave<H>(x[4], x[5]), w_even2));
    __m256i t1 = _mm256_maddubs_epi16(interleave<H>(x[1], x[2]), w_odd0);
    t1 = _mm256_add_epi16(t1, _mm256_maddubs_epi16(interleave<H>(x[3], x[4]), w_odd1));
    t1 = _mm256_add_epi16(t1, _mm256_maddubs_epi16(interleave<H>(x[5], x[6]), w_odd2));
    const __m256i row_j = _mm256_srli_epi16(centre, 8);
    even = _mm256_add_epi16(row_j, _mm256_mulhrs_epi16(t0, round));
    odd = _mm256_add_epi16(row_j, _mm256_mulhrs_epi16(t1, round));
}

// Thirty-two columns starting at column i of both output rows, in order.
inline void filtered_avx2(const uint8_t* const rows[7], ptrdiff_t i, __m256i& even, __m256i& odd)
{
    __m256i x[7];
    for (int k = 0; k < 7; ++k)
        x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
    __m256i even_lo, odd_lo, even_hi, odd_hi;
    half_avx2<0>(x, even_lo, odd_lo);
    half_avx2<1>(x, even_hi, odd_hi);
    // The unpacks and the pack both work within 128-bit lanes, so the pack
    // puts the columns back in order.
    even = _mm256_packus_epi16(even_lo, even_hi);
    odd = _mm256_packus_epi16(odd_lo, odd_hi);
}

inline void columns_avx2(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row, uint8_t* odd_row)
{
    __m256i even, odd;
    filtered_avx2(rows, i, even, odd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(even_row + i), even);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd_row + i), odd);
}

inline __m256i widened(const uint8_t* row)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

// Two rows widened to 16-bit lanes, the upper one in the low byte, as
// maddubs weighs a pair.
inline __m256i paired(__m256i upper, __m256i lower) { return _mm256_or_si256(upper, _mm256_slli_epi16(lower, 8)); }

// Sixteen columns of one plane walked down the windows.
using Strip = PairedRows<widened, paired>;

// Both output rows of the strip's window: the even row's sixteen samples
// and the odd row's, as [even 0-7, odd 0-7 | even 8-15, odd 8-15].
inline __m256i window_rows(const Strip& s)
{
    const __m256i* p = s.pairs;
    __m256i even = _mm256_maddubs_epi16(p[0], _mm256_set1_epi16(pair(split_tap(0, 0), split_tap(0, 1))));
    even =
        _mm256_add_epi16(even, _mm256_maddubs_epi16(p[2], _mm256_set1_epi16(pair(split_tap(0, 2), split_tap(0, 3)))));
    even =
        _mm256_add_epi16(even, _mm256_maddubs_epi16(p[4], _mm256_set1_epi16(pair(split_tap(0, 4), split_tap(0, 5)))));
    __m256i odd = _mm256_maddubs_epi16(p[1], _mm256_set1_epi16(pair(split_tap(1, 1), split_tap(1, 2))));
    odd = _mm256_add_epi16(odd, _mm256_maddubs_epi16(p[3], _mm256_set1_epi16(pair(split_tap(1, 3), split_tap(1, 4)))));
    odd = _mm256_add_epi16(odd, _mm256_maddubs_epi16(p[5], _mm256_set1_epi16(pair(split_tap(1, 5), split_tap(1, 6)))));
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i row_j = _mm256_srli_epi16(p[2], 8);
    even = _mm256_add_epi16(row_j, _mm256_mulhrs_epi16(even, round));
    odd = _mm256_add_epi16(row_j, _mm256_mulhrs_epi16(odd, round));
    return _mm256_packus_epi16(even, odd);
}

// One output row's 64 bytes from 16 chroma pairs, pairs 0-7 in the low
// lane and 8-15 in the high one, as the luma's 32 samples lie.
inline void pack_row(__m256i uv, const uint8_t* luma, uint8_t* out)
{
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i lo = _mm256_unpacklo_epi8(uv, y); // out 0-15 | 32-47
    const __m256i hi = _mm256_unpackhi_epi8(uv, y); // out 16-31 | 48-63
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// A window's two output rows from [cb even | cb odd] and [cr even | cr
// odd], whose interleave, lane by lane, gives each row's pairs in order.
inline void pack_window(__m256i cb_rows, __m256i cr_rows, const uint8_t* luma, ptrdiff_t luma_stride, uint8_t* out,
                        ptrdiff_t out_stride)
{
    pack_row(_mm256_unpacklo_epi8(cb_rows, cr_rows), luma, out);
    pack_row(_mm256_unpackhi_epi8(cb_rows, cr_rows), luma + luma_stride, out + out_stride);
}

} // namespace

void upsample_chroma_avx2(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    upsample_rows<32, columns_avx2>(src, dst, horz, vert);
}

void filter_rows_avx2(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width)
{
    filter_row<32, columns_avx2>(rows, even_row, odd_row, width);
}

void convert_rows_avx2(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    walk_strips<16, Strip, __m256i, Strip::at, Strip::next, window_rows, pack_window>(cb, cr, luma, luma_stride, out,
                                                                                      out_stride, w2, windows);
}
