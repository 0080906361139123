// AVX2 form of upsample_chroma, row by row (row_filter.h), thirty-two
// columns a step. Rows are interleaved in pairs so that one maddubs weighs
// two rows at once; T is summed in 16-bit lanes, (T + 128) >> 8 comes from
// one mulhrs, and the pack to bytes saturates x(j) + that to 0..255.
//
// The whole file is built for AVX2, at -O3 (CMakeLists.txt), so that the
// shared row walk takes the column step inline; only upsample_chroma_avx2
// leaves it, and only processors with AVX2 get to call it.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <immintrin.h>

namespace {

// Weight pairs for _mm256_maddubs_epi16: the low byte of each 16-bit lane
// weighs the upper row of an interleaved pair, the high byte the lower row.
// Each pair's weights must fit signed bytes, and its products of 8-bit
// samples a signed 16-bit lane, so that maddubs never saturates.
constexpr short pair(int upper, int lower) { return static_cast<short>((upper & 0xFF) | (lower << 8)); }

constexpr bool pair_fits(int phase, int upper)
{
    const int a = split_tap(phase, upper), b = split_tap(phase, upper + 1);
    const int most = (a > 0 ? a : 0) + (b > 0 ? b : 0), least = (a < 0 ? a : 0) + (b < 0 ? b : 0);
    return a >= -128 && a <= 127 && b >= -128 && b <= 127 && most * 255 <= INT16_MAX && least * 255 >= INT16_MIN;
}

// Rows j-3 .. j+2 make the even row, j-2 .. j+3 the odd one: three pairs each.
static_assert(pair_fits(0, 0) && pair_fits(0, 2) && pair_fits(0, 4));
static_assert(pair_fits(1, 1) && pair_fits(1, 3) && pair_fits(1, 5));
static_assert(chroma_taps[0][6] == 0 && chroma_taps[1][0] == 0, "each phase has six taps");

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

// 32 cb and 32 cr samples with the 64 luma samples at luma make the 128
// output bytes at out. The unpacks interleave within 128-bit lanes, so the
// luma goes in with its lanes matched to the chroma pairs', and the output
// lanes are put back in order on the way out.
inline void pack_avx2(__m256i cb, __m256i cr, const uint8_t* luma, uint8_t* out)
{
    const __m256i uv_lo = _mm256_unpacklo_epi8(cb, cr); // pairs 0-7 | 16-23
    const __m256i uv_hi = _mm256_unpackhi_epi8(cb, cr); // pairs 8-15 | 24-31
    const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + 32));
    const __m256i ya = _mm256_permute2x128_si256(y0, y1, 0x20); // luma 0-15 | 32-47
    const __m256i yb = _mm256_permute2x128_si256(y0, y1, 0x31); // luma 16-31 | 48-63
    const __m256i o0 = _mm256_unpacklo_epi8(uv_lo, ya);         // out 0-15 | 64-79
    const __m256i o1 = _mm256_unpackhi_epi8(uv_lo, ya);         // out 16-31 | 80-95
    const __m256i o2 = _mm256_unpacklo_epi8(uv_hi, yb);         // out 32-47 | 96-111
    const __m256i o3 = _mm256_unpackhi_epi8(uv_hi, yb);         // out 48-63 | 112-127
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(o2, o3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(o0, o1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(o2, o3, 0x31));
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

void convert_rows_avx2(const uint8_t* const cb[7], const uint8_t* const cr[7], const uint8_t* luma_even,
                       const uint8_t* luma_odd, uint8_t* out_even, uint8_t* out_odd, ptrdiff_t w2)
{
    if (w2 < 32) {
        convert_rows_generic(cb, cr, luma_even, luma_odd, out_even, out_odd, w2);
        return;
    }
    // Straight into the output, 32 chroma columns a step, the last step
    // moved back to end at the row's end as the filter's own walk does.
    for (ptrdiff_t i = 0;; i += 32) {
        const ptrdiff_t c = i < w2 - 32 ? i : w2 - 32;
        __m256i cb_even, cb_odd, cr_even, cr_odd;
        filtered_avx2(cb, c, cb_even, cb_odd);
        filtered_avx2(cr, c, cr_even, cr_odd);
        pack_avx2(cb_even, cr_even, luma_even + 2 * c, out_even + 4 * c);
        pack_avx2(cb_odd, cr_odd, luma_odd + 2 * c, out_odd + 4 * c);
        if (c == w2 - 32)
            break;
    }
}
