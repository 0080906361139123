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
//
// The one-pass form walks down strips of eight columns (one_pass.h's
// walk_strips): each row is loaded and widened once for the windows that
// weigh it, T is summed as above with row j's product shared by both
// output rows, and vec_mradds gives x(j) + ((T + 128) >> 8) in one step.
// The saturating pack takes cb and cr together, and one permute a vector
// interleaves them with luma loaded, and stores output, with the
// doublewords swapped as POWER8 loads and stores them.
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <altivec.h>
#include <cstring>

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

// Columns i .. i + 15 of one output row pair, for the row-wise filter of
// the library's upsampler, where a strip down the plane would leave the
// rows.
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

// POWER8 has no unaligned vector load or store in element order: vec_xl
// and vec_xst each take a doubleword swap besides. The permutes of the
// pack can take a byte from anywhere, so the one-pass form loads luma and
// stores output as the doublewords lie: element i of such a load or store
// is byte (i + 8) % 16. The memory is typed as doublewords so that the
// compiler knows that a store leaves the row pointers alone; bytes would
// alias them and have every pointer loaded again after each store.
struct Sixteen {
    unsigned long long halves[2];
};

inline u8x16 load_swapped(const uint8_t* p)
{
    u8x16 v;
    __asm__("lxvd2x %x0,%y1" : "=wa"(v) : "Z"(*reinterpret_cast<const Sixteen*>(p)));
    return v;
}

inline void store_swapped(u8x16 v, uint8_t* p)
{
    __asm__("stxvd2x %x1,%y0" : "=Z"(*reinterpret_cast<Sixteen*>(p)) : "wa"(v));
}

// An eight-byte load that fills both doublewords, so that its element
// order needs no swap, widened to 16-bit lanes.
inline s16x8 widened_eight(const uint8_t* row)
{
    unsigned long long bytes;
    std::memcpy(&bytes, row, sizeof bytes);
    const u8x16 zero = vec_splats(static_cast<unsigned char>(0));
    return reinterpret_cast<s16x8>(vec_mergeh(reinterpret_cast<u8x16>(vec_splats(bytes)), zero));
}

// Eight columns of one plane walked down the windows. Eight rather than
// sixteen leave the registers to the whole walk: sixteen spill.
using Strip = WidenedRows<widened_eight>;

// Both phases weigh row j alike, so its product starts both sums.
static_assert(split_tap(0, centre_tap) == split_tap(1, centre_tap));

// Both output rows of the strip's window in 16-bit lanes, x(j) + ((T +
// 128) >> 8): vec_mradds by 128 is (T * 128 + 2^14) >> 15, which is (T +
// 128) >> 8, plus x(j). The pack saturates them, the two planes' together.
struct Rows {
    s16x8 even, odd;
};

inline Rows window_rows(const Strip& s)
{
    const s16x8 zero = vec_splats(static_cast<short>(0));
    s16x8 even = vec_mladd(s.x[centre_tap], vec_splats(static_cast<short>(split_tap(0, centre_tap))), zero);
    s16x8 odd = even;
    for (int k = 0; k < 7; ++k) {
        if (k == centre_tap)
            continue;
        if (split_tap(0, k) != 0)
            even = vec_mladd(s.x[k], vec_splats(static_cast<short>(split_tap(0, k))), even);
        if (split_tap(1, k) != 0)
            odd = vec_mladd(s.x[k], vec_splats(static_cast<short>(split_tap(1, k))), odd);
    }
    const s16x8 round = vec_splats(static_cast<short>(128));
    return {vec_mradds(even, round, s.x[centre_tap]), vec_mradds(odd, round, s.x[centre_tap])};
}

// The permute that makes a swapped store of 16 output bytes, pixel pairs
// 4H .. 4H + 3, from [cb 0-7 | cr 0-7] and a swapped load of the row's
// sixteen luma samples: output byte m is cb or cr of pair m / 4 at m % 4
// of 0 or 2, and luma 8H + m / 2 at odd m.
template <int H> inline u8x16 uyvy_order()
{
    constexpr auto from = [](int i) {
        const int m = (i + 8) % 16, pair = 4 * H + m / 4;
        return static_cast<unsigned char>(m % 4 == 0 ? pair : m % 4 == 2 ? 8 + pair : 16 + (8 * H + m / 2 + 8) % 16);
    };
    return u8x16{from(0), from(1), from(2),  from(3),  from(4),  from(5),  from(6),  from(7),
                 from(8), from(9), from(10), from(11), from(12), from(13), from(14), from(15)};
}

// One output row's 32 bytes from its 8 cb and 8 cr sums and 16 luma samples.
inline void pack_row(s16x8 cb, s16x8 cr, const uint8_t* luma, uint8_t* out)
{
    const u8x16 chroma = vec_packsu(cb, cr), y = load_swapped(luma);
    store_swapped(vec_perm(chroma, y, uyvy_order<0>()), out);
    store_swapped(vec_perm(chroma, y, uyvy_order<1>()), out + 16);
}

inline void pack_window(Rows cb, Rows cr, const uint8_t* luma, ptrdiff_t luma_stride, uint8_t* out,
                        ptrdiff_t out_stride)
{
    pack_row(cb.even, cr.even, luma, out);
    pack_row(cb.odd, cr.odd, luma + luma_stride, out + out_stride);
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
    walk_strips<8, Strip, Rows, Strip::at, Strip::next, window_rows, pack_window>(cb, cr, luma, luma_stride, out,
                                                                                  out_stride, w2, windows);
}
