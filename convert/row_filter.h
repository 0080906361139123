/*
 * What the row-wise upsamplers share: the row walk, the input rows around a
 * row, and the centre tap split so that a sum fits 16-bit lanes.
 *
 * upsample_rows<Step, Columns> is the walk over the output row pairs of a
 * dense plane, and filter_row<Step, Columns>(rows, even_row, odd_row,
 * width) makes one output row pair of width samples from the rows around
 * it; each kernel gives only its column step, Columns, which makes Step
 * columns of both output rows of a pair.
 *
 * rows_around(src, stride, h2, j, rows, count = 7) sets rows[0 .. count-1]
 * to input rows j-3 .. j+count-4 of the plane of h2 rows at src, row r at src + stride * r, each
 * clamped to the nearest edge row on its own. Output rows 2j and 2j+1 are then sums down those seven rows, so
 * every load and store of a row-wise kernel runs along contiguous memory.
 *
 * With the centre weight c split as c = 256 + (c - 256), a sum is
 * S = 256 x(j) + T, and since 256 x(j) is a whole multiple of 256,
 *     (S + 128) >> 8 == x(j) + ((T + 128) >> 8).
 * split_tap gives T's weights; T + 128 stays within a signed 16-bit lane
 * for any 8-bit samples (checked below from the weights themselves), and
 * the result x(j) + ((T + 128) >> 8) is saturated to 0..255 once, by a
 * compare or a saturating narrow, instead of through Clip.
 */
#pragma once

#include "chroma_upsample.h"
#include "one_pass.h"

#include <cstddef>
#include <cstdint>

// Internal to each file that includes it: the vector files build it for
// their own instruction sets, and no other file may share those copies.
namespace {

inline constexpr int centre_tap = 3; // rows[3] is row j

constexpr int split_tap(int phase, int k) { return chroma_taps[phase][k] - (k == centre_tap ? 256 : 0); }

// The largest T (positive weights at 255, the others at 0) or, with
// positive false, the smallest.
constexpr int split_sum_extreme(int phase, bool positive)
{
    int t = 0;
    for (int k = 0; k < 7; ++k)
        if ((split_tap(phase, k) > 0) == positive)
            t += split_tap(phase, k) * 255;
    return t;
}

constexpr bool weights_sum_to_256(int phase)
{
    int s = 0;
    for (int k = 0; k < 7; ++k)
        s += chroma_taps[phase][k];
    return s == 256;
}

static_assert(weights_sum_to_256(0) && weights_sum_to_256(1));
static_assert(split_sum_extreme(0, true) + 128 <= INT16_MAX && split_sum_extreme(1, true) + 128 <= INT16_MAX);
static_assert(split_sum_extreme(0, false) >= INT16_MIN && split_sum_extreme(1, false) >= INT16_MIN);

// Weight pairs for the byte multiply-adds of x86 (maddubs), which weigh
// two rows interleaved byte by byte: the low byte of each 16-bit lane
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

inline void rows_around(const uint8_t* src, ptrdiff_t stride, int h2, int j, const uint8_t* rows[], int count = 7)
{
    if (j >= 3 && j + count - 4 < h2) {
        const uint8_t* top = src + stride * (j - 3);
        for (int k = 0; k < count; ++k)
            rows[k] = top + stride * k;
        return;
    }
    for (int k = 0; k < count; ++k) {
        int r = j + k - 3;
        r = r < 0 ? 0 : r > h2 - 1 ? h2 - 1 : r;
        rows[k] = src + stride * r;
    }
}

// The columns i .. i + Step - 1 of output rows 2j and 2j+1 from the rows
// around j.
using ColumnStep = void (*)(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row, uint8_t* odd_row);

// One output row pair, columns 0 .. width - 1, Columns every Step columns.
// A row that is not a whole number of steps ends with one step that
// overlaps the one before it, which rewrites a few outputs with the same
// values, so that no step reads or writes beyond the row; a row narrower
// than one step goes to the generic filter.
template <int Step, ColumnStep Columns>
inline void filter_row(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width)
{
    if (Step > 1 && width < Step) {
        filter_rows_generic(rows, even_row, odd_row, width);
        return;
    }
    // One column a step is a plain loop, which the compiler vectorises at
    // -O3 (the library's level, CMakeLists.txt) with no overlapping tail.
    if constexpr (Step == 1) {
        for (ptrdiff_t i = 0; i < width; ++i)
            Columns(rows, i, even_row, odd_row);
    } else {
        const ptrdiff_t last = width - Step;
        for (ptrdiff_t i = 0; i < last; i += Step)
            Columns(rows, i, even_row, odd_row);
        Columns(rows, last, even_row, odd_row);
    }
}

// The row walk of every row-wise upsampler (same contract as
// upsample_chroma); planes narrower than one step go to the generic kernel.
template <int Step, ColumnStep Columns>
inline void upsample_rows(const uint8_t* __restrict src, uint8_t* __restrict dst, int horz, int vert)
{
    const int w2 = horz >> 1;
    const int h2 = vert >> 1;
    if (Step > 1 && w2 < Step) {
        upsample_chroma_generic(src, dst, horz, vert);
        return;
    }
    for (int j = 0; j < h2; ++j) {
        const uint8_t* rows[7];
        rows_around(src, w2, h2, j, rows);
        uint8_t* even_row = dst + static_cast<ptrdiff_t>(w2) * (2 * j);
        filter_row<Step, Columns>(rows, even_row, even_row + w2, w2);
    }
}

} // namespace
