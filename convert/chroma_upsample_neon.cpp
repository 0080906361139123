// NEON forms of upsample_chroma, row by row (row_filter.h), sixteen columns
// a step, and of the one-pass conversion, sixteen columns a step down the
// windows of a call. T is summed in 16-bit lanes by widening multiply-adds;
// the lanes wrap, which is exact because T itself fits. A rounding narrow
// gives (T + 128) >> 8, which lies within -77..77, as signed bytes, and an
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

// A weight's magnitude in every byte, kept opaque so that the low and the
// high multiplies share one register instead of each taking its own copy.
inline uint8x16_t weight(int magnitude)
{
    uint8x16_t w = vdupq_n_u8(static_cast<uint8_t>(magnitude));
    __asm__("" : "+w"(w));
    return w;
}

// lo and hi take taps K .. End-1 over the low and high eight columns; the
// first positive tap starts them with a plain multiply.
template <int Phase, int K, int End> inline void accumulate(uint16x8_t& lo, uint16x8_t& hi, const uint8x16_t x[7])
{
    if constexpr (K < End) {
        constexpr int w = split_tap(Phase, K);
        static_assert(w > -256 && w < 256, "weights must fit a byte");
        if constexpr (K == first_positive_tap(Phase)) {
            lo = vmull_u8(vget_low_u8(x[K]), vget_low_u8(weight(w)));
            hi = vmull_high_u8(x[K], weight(w));
        } else if constexpr (w > 0) {
            lo = vmlal_u8(lo, vget_low_u8(x[K]), vget_low_u8(weight(w)));
            hi = vmlal_high_u8(hi, x[K], weight(w));
        } else if constexpr (w < 0) {
            lo = vmlsl_u8(lo, vget_low_u8(x[K]), vget_low_u8(weight(-w)));
            hi = vmlsl_high_u8(hi, x[K], weight(-w));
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

// Sixteen columns of one plane walked down the windows: x[k] is row j-3+k
// of window j, so that going on to window j+1 loads one row, and each input
// row is loaded once for the six windows that weigh it.
struct Strip {
    uint8x16_t x[7];
};

inline Strip strip_at(const uint8_t* const rows[], ptrdiff_t c)
{
    Strip s;
    for (int k = 0; k < 7; ++k)
        s.x[k] = vld1q_u8(rows[k] + c);
    return s;
}

inline void next_window(Strip& s, const uint8_t* row)
{
    for (int k = 0; k < 6; ++k)
        s.x[k] = s.x[k + 1];
    s.x[6] = vld1q_u8(row);
}

// One output row's 64 bytes, leaving luma and out at the next row: the
// de-interleaving load splits 32 luma samples into the even and odd ones
// that the interleaving store puts between the chroma pairs, and both step
// their pointer down by its stride as they go. Written out because GCC 12
// builds the store's four consecutive registers through the stack; cb is
// filtered straight into the first of them.
inline void pack_row(uint8x16_t cb, uint8x16_t cr, const uint8_t*& luma, ptrdiff_t luma_stride, uint8_t*& out,
                     ptrdiff_t out_stride)
{
    register uint8x16_t u __asm__("v24") = cb;
    __asm__("ld2 {v25.16b, v26.16b}, [%[luma]], %[luma_stride]\n\t"
            "mov v27.16b, v26.16b\n\t"
            "mov v26.16b, %[cr].16b\n\t"
            "st4 {v24.16b - v27.16b}, [%[out]], %[out_stride]"
            : [luma] "+r"(luma), [out] "+r"(out), "=m"(*reinterpret_cast<uint8_t(*)[64]>(out))
            : "w"(u), [cr] "w"(cr), [luma_stride] "r"(luma_stride), [out_stride] "r"(out_stride),
              "m"(*reinterpret_cast<const uint8_t(*)[32]>(luma))
            : "v25", "v26", "v27");
}

// walk_strips_of (one_pass.h), with two differences that count 5 % less
// on AArch64: the luma and output pointers step down a strip with the load
// and the store, where that walk computes each row's, and the walk down a
// strip is unrolled for every count, which GCC leaves rolled for a body
// this long, moving the strip's rows up a register a window.
template <int Windows>
inline void walk_neon(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                      uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    const int n = Windows > 0 ? Windows : windows;
    uint8x16_t cr_even[max_windows], cr_odd[max_windows];
    for (ptrdiff_t i = 0; i < w2; i += 16) {
        const ptrdiff_t c = i < w2 - 16 ? i : w2 - 16;
        Strip s = strip_at(cr, c);
#pragma GCC unroll 4
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                next_window(s, cr[w + 6] + c);
            cr_even[w] = filtered<0>(s.x);
            cr_odd[w] = filtered<1>(s.x);
        }
        s = strip_at(cb, c);
        const uint8_t* y = luma + 2 * c;
        uint8_t* o = out + 4 * c;
#pragma GCC unroll 4
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                next_window(s, cb[w + 6] + c);
            pack_row(filtered<0>(s.x), cr_even[w], y, luma_stride, o, out_stride);
            pack_row(filtered<1>(s.x), cr_odd[w], y, luma_stride, o, out_stride);
        }
    }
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
    if (w2 < 16)
        convert_rows_generic(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
    else if (windows == max_windows)
        walk_neon<max_windows>(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
    else
        walk_neon<0>(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
}
