// AVX-512 form of the one-pass conversion (one_pass.h), thirty-two columns
// a step down the windows of a call: the AVX2 form's walk (its file says
// how the sums and the rounding are made) in registers twice as wide, so
// every step takes half the instructions a byte, and the thirty-two vector
// registers hold a strip without spilling.
//
// Its streamed kernel writes the rows that start on a cache line with
// non-temporal stores, for outputs too large to stay in the cache.
//
// The file is built for AVX-512 BW and VBMI (CMakeLists.txt), and only
// processors with AVX-512 BW, VBMI and VBMI2 get to call it
// (convert/dispatch.cpp): VBMI2 marks the processors whose wide vectors run
// at full clock, where on the first AVX-512 processors their multiplies
// slow the whole core down.
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <immintrin.h>
#include <utility>

namespace {

inline __m256i row_at(const uint8_t* row) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)); }

// Two rows' thirty-two samples interleaved, column by column, by one byte
// permute of both.
inline __m512i paired(__m256i upper, __m256i lower)
{
    const __m512i columns = _mm512_set_epi8(
        95, 31, 94, 30, 93, 29, 92, 28, 91, 27, 90, 26, 89, 25, 88, 24, 87, 23, 86, 22, 85, 21, 84, 20, 83, 19, 82,
        18, 81, 17, 80, 16, 79, 15, 78, 14, 77, 13, 76, 12, 75, 11, 74, 10, 73, 9, 72, 8, 71, 7, 70, 6, 69, 5, 68, 4,
        67, 3, 66, 2, 65, 1, 64, 0);
    return _mm512_permutex2var_epi8(_mm512_castsi256_si512(upper), columns, _mm512_castsi256_si512(lower));
}

// Thirty-two columns of one plane walked down the windows.
using Strip = PairedRows<row_at, paired>;

// Both output rows of the strip's window: in each 128-bit lane L, the even
// row's columns 8L .. 8L+7, then the odd row's.
inline __m512i window_rows(const Strip& s)
{
    const __m512i* p = s.pairs;
    __m512i even = _mm512_maddubs_epi16(p[0], _mm512_set1_epi16(pair(split_tap(0, 0), split_tap(0, 1))));
    even =
        _mm512_add_epi16(even, _mm512_maddubs_epi16(p[2], _mm512_set1_epi16(pair(split_tap(0, 2), split_tap(0, 3)))));
    even =
        _mm512_add_epi16(even, _mm512_maddubs_epi16(p[4], _mm512_set1_epi16(pair(split_tap(0, 4), split_tap(0, 5)))));
    __m512i odd = _mm512_maddubs_epi16(p[1], _mm512_set1_epi16(pair(split_tap(1, 1), split_tap(1, 2))));
    odd = _mm512_add_epi16(odd, _mm512_maddubs_epi16(p[3], _mm512_set1_epi16(pair(split_tap(1, 3), split_tap(1, 4)))));
    odd = _mm512_add_epi16(odd, _mm512_maddubs_epi16(p[5], _mm512_set1_epi16(pair(split_tap(1, 5), split_tap(1, 6)))));
    // mulhrs by 128 is (t * 128 + 2^14) >> 15, which is (t + 128) >> 8.
    const __m512i round = _mm512_set1_epi16(128);
    const __m512i row_j = _mm512_srli_epi16(p[2], 8);
    even = _mm512_add_epi16(row_j, _mm512_mulhrs_epi16(even, round));
    odd = _mm512_add_epi16(row_j, _mm512_mulhrs_epi16(odd, round));
    return _mm512_packus_epi16(even, odd);
}

// Output byte k of a run of sixteen chroma pairs: pair k/4's cb or cr
// byte from uv (where pair p lies at 16 * (p / 8) + 2 * (p % 8), as the
// unpack of cb and cr leaves it), or its luma byte from the second table.
constexpr char uyvy_byte(int k, int first_pair)
{
    const int p = first_pair + k / 4;
    return static_cast<char>(k % 2 == 1 ? 64 + 2 * first_pair + k / 2 : 16 * (p / 8) + 2 * (p % 8) + k % 4 / 2);
}

template <int FirstPair, size_t... K> inline __m512i uyvy_bytes(std::index_sequence<K...>)
{
    // _mm512_set_epi8 takes byte 63 first.
    return _mm512_set_epi8(uyvy_byte(63 - static_cast<int>(K), FirstPair)...);
}

// 128 output bytes, past the cache where Streamed and they are whole
// cache lines.
template <bool Streamed> inline void store_row(uint8_t* out, __m512i first, __m512i second)
{
    if (Streamed && (reinterpret_cast<uintptr_t>(out) & 63) == 0) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out), first);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 64), second);
    } else {
        _mm512_storeu_si512(out, first);
        _mm512_storeu_si512(out + 64, second);
    }
}

// One output row's 128 bytes from 32 chroma pairs, pairs 8L .. 8L+7 in
// lane L: each half of the row one byte permute of the pairs and the luma.
template <bool Streamed> inline void pack_row(__m512i uv, const uint8_t* luma, uint8_t* out)
{
    const __m512i y = _mm512_loadu_si512(luma);
    store_row<Streamed>(out, _mm512_permutex2var_epi8(uv, uyvy_bytes<0>(std::make_index_sequence<64>()), y),
                        _mm512_permutex2var_epi8(uv, uyvy_bytes<16>(std::make_index_sequence<64>()), y));
}

template <bool Streamed>
inline void pack_window(__m512i cb_rows, __m512i cr_rows, const uint8_t* luma, ptrdiff_t luma_stride, uint8_t* out,
                        ptrdiff_t out_stride)
{
    pack_row<Streamed>(_mm512_unpacklo_epi8(cb_rows, cr_rows), luma, out);
    pack_row<Streamed>(_mm512_unpackhi_epi8(cb_rows, cr_rows), luma + luma_stride, out + out_stride);
}

} // namespace

void convert_rows_avx512(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                         ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    walk_strips<32, Strip, __m512i, Strip::at, Strip::next, window_rows, pack_window<false>>(
        cb, cr, luma, luma_stride, out, out_stride, w2, windows);
}

void convert_rows_avx512_streamed(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                                  ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    walk_strips<32, Strip, __m512i, Strip::at, Strip::next, window_rows, pack_window<true>>(
        cb, cr, luma, luma_stride, out, out_stride, w2, windows);
    // The streamed stores are ordered after the others only by a fence, so
    // that whoever the caller hands the frame to sees all of it.
    _mm_sfence();
}
