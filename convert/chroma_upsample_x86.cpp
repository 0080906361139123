// Vector forms of upsample_chroma. They work a whole row at a time: output
// rows 2j and 2j+1 are sums of the seven input rows j-3 .. j+3 (edge rows
// repeated), so every load and store runs along contiguous memory.
//
// No Clip lookup is needed per sample. With the centre tap split as
// 227 = 256 - 29, a sum is S = 256 x(j) + T, and since 256 x(j) is a whole
// multiple of 256,
//     (S + 128) >> 8 == x(j) + ((T + 128) >> 8).
// T's weights are {3, -16, 67, -29, -32, 7} (even row) or their mirror
// image (odd row): 77 positive and 77 negative in all, so |T| <= 77 * 255 =
// 19635 and T + 128 fits a signed 16-bit lane. The result x(j) + (-77..77)
// is then saturated to 0..255 once, by the pack to bytes.
#if defined(__x86_64__)

#include "chroma_upsample.h"

#include <immintrin.h>

namespace {

struct Rows {
    const uint8_t* r[7]; // input rows j-3 .. j+3, clamped to the plane
};

Rows rows_around(const uint8_t* src, int w2, int h2, int j)
{
    Rows rows;
    if (j >= 3 && j + 3 < h2) {
        const uint8_t* top = src + static_cast<long>(w2) * (j - 3);
        for (int k = 0; k < 7; ++k)
            rows.r[k] = top + static_cast<long>(w2) * k;
        return rows;
    }
    for (int k = 0; k < 7; ++k) {
        int r = j + k - 3;
        r = r < 0 ? 0 : r > h2 - 1 ? h2 - 1 : r;
        rows.r[k] = src + w2 * r;
    }
    return rows;
}

// Even and odd output for eight 16-bit lanes of each input row.
inline void taps_sse2(const __m128i x[7], __m128i& even, __m128i& odd)
{
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i m3 = _mm_set1_epi16(3), m7 = _mm_set1_epi16(7);
    const __m128i m29 = _mm_set1_epi16(29), m67 = _mm_set1_epi16(67);
    // x[0..6] are rows j-3 .. j+3; x[3] is row j.
    __m128i t0 = _mm_add_epi16(_mm_mullo_epi16(x[0], m3), _mm_mullo_epi16(x[2], m67));
    t0 = _mm_add_epi16(t0, _mm_mullo_epi16(x[5], m7));
    t0 = _mm_sub_epi16(t0, _mm_slli_epi16(x[1], 4));
    t0 = _mm_sub_epi16(t0, _mm_mullo_epi16(x[3], m29));
    t0 = _mm_sub_epi16(t0, _mm_slli_epi16(x[4], 5));
    __m128i t1 = _mm_add_epi16(_mm_mullo_epi16(x[6], m3), _mm_mullo_epi16(x[4], m67));
    t1 = _mm_add_epi16(t1, _mm_mullo_epi16(x[1], m7));
    t1 = _mm_sub_epi16(t1, _mm_slli_epi16(x[5], 4));
    t1 = _mm_sub_epi16(t1, _mm_mullo_epi16(x[3], m29));
    t1 = _mm_sub_epi16(t1, _mm_slli_epi16(x[2], 5));
    even = _mm_add_epi16(x[3], _mm_srai_epi16(_mm_add_epi16(t0, bias), 8));
    odd = _mm_add_epi16(x[3], _mm_srai_epi16(_mm_add_epi16(t1, bias), 8));
}

// Sixteen columns starting at column i.
inline void columns_sse2(const Rows& rows, int i, uint8_t* even_row, uint8_t* odd_row)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo[7], hi[7];
    for (int k = 0; k < 7; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.r[k] + i));
        lo[k] = _mm_unpacklo_epi8(v, zero);
        hi[k] = _mm_unpackhi_epi8(v, zero);
    }
    __m128i even_lo, odd_lo, even_hi, odd_hi;
    taps_sse2(lo, even_lo, odd_lo);
    taps_sse2(hi, even_hi, odd_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even_row + i), _mm_packus_epi16(even_lo, even_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd_row + i), _mm_packus_epi16(odd_lo, odd_hi));
}

// Weight pairs for _mm256_maddubs_epi16: the low byte of each 16-bit lane
// weighs the upper row of an interleaved pair, the high byte the lower row.
constexpr short pair(int upper, int lower) { return static_cast<short>((upper & 0xFF) | (lower << 8)); }

// One half of a 32-column step: the low (H = 0) or high (H = 1) eight
// columns of each 128-bit lane, as 16-bit sums.
template <int H> __attribute__((target("avx2"))) inline __m256i interleave(__m256i upper, __m256i lower)
{
    return H == 0 ? _mm256_unpacklo_epi8(upper, lower) : _mm256_unpackhi_epi8(upper, lower);
}

template <int H> __attribute__((target("avx2"))) inline void half_avx2(const __m256i x[7], __m256i& even, __m256i& odd)
{
    // Each pair product stays within -8160..17085, so maddubs never saturates.
    const __m256i w_even0 = _mm256_set1_epi16(pair(3, -16));
    const __m256i w_even1 = _mm256_set1_epi16(pair(67, -29));
    const __m256i w_even2 = _mm256_set1_epi16(pair(-32, 7));
    const __m256i w_odd0 = _mm256_set1_epi16(pair(7, -32));
    const __m256i w_odd1 = _mm256_set1_epi16(pair(-29, 67));
    const __m256i w_odd2 = _mm256_set1_epi16(pair(-16, 3));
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

// Thirty-two columns starting at column i.
__attribute__((target("avx2"))) inline void columns_avx2(const Rows& rows, int i, uint8_t* even_row, uint8_t* odd_row)
{
    __m256i x[7];
    for (int k = 0; k < 7; ++k)
        x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.r[k] + i));
    __m256i even_lo, odd_lo, even_hi, odd_hi;
    half_avx2<0>(x, even_lo, odd_lo);
    half_avx2<1>(x, even_hi, odd_hi);
    // The unpacks and the pack both work within 128-bit lanes, so the pack
    // puts the columns back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(even_row + i), _mm256_packus_epi16(even_lo, even_hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd_row + i), _mm256_packus_epi16(odd_lo, odd_hi));
}

} // namespace

// Rows too short for one vector go to the reference. A row that is not a
// whole number of vectors ends with one vector that overlaps the one before
// it, which rewrites a few outputs with the same values.
void upsample_chroma_sse2(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    const int w2 = horz >> 1;
    const int h2 = vert >> 1;
    constexpr int step = 16;
    if (w2 < step) {
        upsample_chroma_c(src, dst, horz, vert);
        return;
    }
    for (int j = 0; j < h2; ++j) {
        const Rows rows = rows_around(src, w2, h2, j);
        uint8_t* even_row = dst + w2 * (2 * j);
        uint8_t* odd_row = even_row + w2;
        for (int i = 0; i < w2 - step; i += step)
            columns_sse2(rows, i, even_row, odd_row);
        columns_sse2(rows, w2 - step, even_row, odd_row);
    }
}

__attribute__((target("avx2"))) void upsample_chroma_avx2(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    const int w2 = horz >> 1;
    const int h2 = vert >> 1;
    constexpr int step = 32;
    if (w2 < step) {
        upsample_chroma_sse2(src, dst, horz, vert);
        return;
    }
    for (int j = 0; j < h2; ++j) {
        const Rows rows = rows_around(src, w2, h2, j);
        uint8_t* even_row = dst + w2 * (2 * j);
        uint8_t* odd_row = even_row + w2;
        for (int i = 0; i < w2 - step; i += step)
            columns_avx2(rows, i, even_row, odd_row);
        columns_avx2(rows, w2 - step, even_row, odd_row);
    }
}

#endif
