// NEON form of upsample_chroma, row by row (row_filter.h), sixteen columns
// a step. T is summed in 16-bit lanes by widening multiply-adds; the lanes
// wrap, which is exact because T itself fits. A rounding narrow gives
// (T + 128) >> 8, which lies within -77..77, as signed bytes, and an
// unsigned saturating add of those to x(j) gives the output bytes.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <arm_neon.h>

namespace {

constexpr int first_positive_tap(int phase)
{
    int k = 0;
    while (split_tap(phase, k) <= 0)
        ++k;
    return k;
}

// lo and hi take taps K .. End-1 over the low and high eight columns; the
// first positive tap starts them with a plain multiply.
template <int Phase, int K, int End> inline void accumulate(uint16x8_t& lo, uint16x8_t& hi, const uint8x16_t x[7])
{
    if constexpr (K < End) {
        constexpr int w = split_tap(Phase, K);
        static_assert(w > -256 && w < 256, "weights must fit a byte");
        if constexpr (K == first_positive_tap(Phase)) {
            lo = vmull_u8(vget_low_u8(x[K]), vdup_n_u8(w));
            hi = vmull_high_u8(x[K], vdupq_n_u8(w));
        } else if constexpr (w > 0) {
            lo = vmlal_u8(lo, vget_low_u8(x[K]), vdup_n_u8(w));
            hi = vmlal_high_u8(hi, x[K], vdupq_n_u8(w));
        } else if constexpr (w < 0) {
            lo = vmlsl_u8(lo, vget_low_u8(x[K]), vdup_n_u8(-w));
            hi = vmlsl_high_u8(hi, x[K], vdupq_n_u8(-w));
        }
        accumulate<Phase, K + 1, End>(lo, hi, x);
    }
}

template <int Phase> inline uint8x16_t filtered(const uint8x16_t x[7])
{
    uint16x8_t lo, hi;
    constexpr int first = first_positive_tap(Phase);
    accumulate<Phase, first, 7>(lo, hi, x);
    accumulate<Phase, 0, first>(lo, hi, x);
    const int8x16_t offset =
        vrshrn_high_n_s16(vrshrn_n_s16(vreinterpretq_s16_u16(lo), 8), vreinterpretq_s16_u16(hi), 8);
    return vsqaddq_u8(x[centre_tap], offset);
}

inline void columns_neon(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row, uint8_t* odd_row)
{
    uint8x16_t x[7];
    for (int k = 0; k < 7; ++k)
        x[k] = vld1q_u8(rows[k] + i);
    vst1q_u8(even_row + i, filtered<0>(x));
    vst1q_u8(odd_row + i, filtered<1>(x));
}

} // namespace

void upsample_chroma_neon(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    upsample_rows<16, columns_neon>(src, dst, horz, vert);
}

void filter_rows_neon(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width)
{
    filter_row<16, columns_neon>(rows, even_row, odd_row, width);
}

void convert_rows_neon(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    convert_windows<filter_rows_neon, pack_uyvy_neon>(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
}
