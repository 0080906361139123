// VSX form of upsample_chroma, for every ppc64el processor (POWER8 and
// later). It walks the plane in strips of sixteen columns, top to bottom:
// each input row is loaded and widened to 16-bit lanes once per strip and
// slides through the seven rows around j, where a row-wise walk would load
// it seven times, and on POWER8 every unaligned load takes a doubleword
// swap besides. T is summed by 16-bit multiply-adds for both output rows;
// the lanes wrap, which is exact because T itself fits. An arithmetic
// shift gives (T + 128) >> 8, and the saturating pack to bytes saturates
// x(j) + that to 0..255. A plane narrower than one strip goes to the
// generic kernel; a width that is not a whole number of strips ends with
// one that overlaps the one before it, rewriting a few outputs with the
// same values.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <altivec.h>

namespace {

using u8x16 = __vector unsigned char;
using s16x8 = __vector signed short;
using u16x8 = __vector unsigned short;

constexpr long strip_columns = 16;

// One input row's sixteen samples as two halves of 16-bit lanes.
struct Widened {
    s16x8 lo, hi;
};

inline Widened widened(const uint8_t* row)
{
    const u8x16 zero = vec_splats(static_cast<unsigned char>(0));
    const u8x16 x = vec_xl(0, row);
    return {reinterpret_cast<s16x8>(vec_mergeh(x, zero)), reinterpret_cast<s16x8>(vec_mergel(x, zero))};
}

// Output row 2j + Phase from the rows j-3 .. j+3, x[0] .. x[6].
template <int Phase> inline u8x16 filtered(const Widened (&x)[7])
{
    s16x8 lo = vec_splats(static_cast<short>(128)), hi = lo;
    for (int k = 0; k < 7; ++k) {
        if (split_tap(Phase, k) == 0)
            continue;
        const s16x8 w = vec_splats(static_cast<short>(split_tap(Phase, k)));
        lo = vec_mladd(x[k].lo, w, lo);
        hi = vec_mladd(x[k].hi, w, hi);
    }
    const u16x8 eight = vec_splats(static_cast<unsigned short>(8));
    return vec_packsu(vec_add(x[centre_tap].lo, vec_sra(lo, eight)), vec_add(x[centre_tap].hi, vec_sra(hi, eight)));
}

// Columns i .. i + 15 of one output row pair, for the row-wise walk of the
// one-pass conversion, where a strip down the plane would leave the rows.
inline void columns_vsx(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row, uint8_t* odd_row)
{
    const Widened x[7] = {widened(rows[0] + i), widened(rows[1] + i), widened(rows[2] + i), widened(rows[3] + i),
                          widened(rows[4] + i), widened(rows[5] + i), widened(rows[6] + i)};
    vec_xst(filtered<0>(x), 0, even_row + i);
    vec_xst(filtered<1>(x), 0, odd_row + i);
}

// Columns i .. i + 15 of every output row. The seven rows slide as named
// values, each step's array a copy of them, so that the compiler keeps
// them all in registers.
void strip(const uint8_t* src, uint8_t* dst, long w2, int h2, long i)
{
    const auto row = [&](int r) { return src + w2 * (r < 0 ? 0 : r > h2 - 1 ? h2 - 1 : r) + i; };
    Widened r0, r1 = widened(row(-3)), r2 = widened(row(-2)), r3 = widened(row(-1)), r4 = widened(row(0)),
                r5 = widened(row(1)), r6 = widened(row(2));
    for (int j = 0; j < h2; ++j) {
        r0 = r1;
        r1 = r2;
        r2 = r3;
        r3 = r4;
        r4 = r5;
        r5 = r6;
        r6 = widened(row(j + 3));
        const Widened x[7] = {r0, r1, r2, r3, r4, r5, r6};
        uint8_t* even_row = dst + w2 * (2 * j) + i;
        vec_xst(filtered<0>(x), 0, even_row);
        vec_xst(filtered<1>(x), 0, even_row + w2);
    }
}

} // namespace

void upsample_chroma_vsx(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    const long w2 = horz >> 1;
    const int h2 = vert >> 1;
    if (w2 < strip_columns) {
        upsample_chroma_generic(src, dst, horz, vert);
        return;
    }
    for (long i = 0; i < w2 - strip_columns; i += strip_columns)
        strip(src, dst, w2, h2, i);
    strip(src, dst, w2, h2, w2 - strip_columns);
}

void filter_rows_vsx(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width)
{
    filter_row<strip_columns, columns_vsx>(rows, even_row, odd_row, width);
}

void convert_rows_vsx(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                      uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    convert_windows<filter_rows_vsx, pack_uyvy_vsx>(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
}
