/*
 * The conversion row pair by row pair, through any strides: the kernels of
 * the library's functions (convert/morvelant.h).
 *
 * filter_rows_<form>(rows, even_row, odd_row, width) makes output rows 2j
 * and 2j+1 of the vertical filter (chroma_upsample.h), columns 0 .. width
 * - 1, from rows[0..6], the input rows j-3 .. j+3 with the edge rows
 * repeated (row_filter.h's rows_around). It reads width samples of each
 * row and writes width samples of each output row, nothing else.
 *
 * convert_rows_<form>(cb, cr, luma, luma_stride, out, out_stride, w2,
 * windows) makes the UYVY rows (frame_layout.h) of the windows j .. j +
 * windows - 1, rows 2j .. 2(j + windows) - 1, 4 * w2 bytes each, the row
 * 2j + k at out + out_stride * k; from the input rows j-3 .. j + windows + 2
 * of each chroma plane (cb[0 .. windows + 5], cr likewise, the edge rows
 * repeated, rows_around with windows + 6 rows) and the luma rows 2j ..,
 * 2 * w2 samples each, row 2j + k at luma + luma_stride * k. One call
 * covers several windows so that a form may keep the input rows that
 * neighbouring windows share. No plane is ever written whole. Inputs and
 * outputs must not overlap; w2 is at least 1, windows 1 .. max_windows.
 *
 * convert_rows_<form>_streamed, where a form has it, does the same, but
 * writes each whole 64-byte aligned block of output past the cache (with
 * non-temporal stores, fenced before it returns); the library takes it for
 * an output of streamed_output_bytes or more.
 *
 * Every form gives the bytes of upsample_chroma_c and pack_uyvy_c;
 * convert/dispatch.h lists them and chooses among them, as it does the
 * plane kernels.
 */
#pragma once

#include "convert/arch.h"

#include <cstddef>
#include <cstdint>

using RowFilter = void (*)(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
using RowPairConverter = void (*)(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                                  ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);

// A whole output at least this large would not stay in the cache: forms
// with a streamed kernel then write it past the cache, sparing the reads
// of the lines they replace.
inline constexpr int64_t streamed_output_bytes = int64_t{8} << 20;

// Windows a call: eight output rows from ten input rows of each plane.
// Longer walks down a column strip share more rows, but on a full HD frame
// and larger their stores, sixteen rows and more apart, cost more than the
// loads they save.
inline constexpr int max_windows = 4;

void filter_rows_generic(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
void convert_rows_generic(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                          ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
#if ARCH_X86_64
void filter_rows_sse2(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
void convert_rows_sse2(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
void filter_rows_avx2(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
void convert_rows_avx2(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
void convert_rows_avx512(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                         ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
void convert_rows_avx512_streamed(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                                  ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
#endif
#if ARCH_AARCH64
void filter_rows_neon(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
void convert_rows_neon(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                       uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
#endif
#if ARCH_PPC64LE
void filter_rows_vsx(const uint8_t* const rows[7], uint8_t* even_row, uint8_t* odd_row, ptrdiff_t width);
void convert_rows_vsx(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma, ptrdiff_t luma_stride,
                      uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows);
#endif

// Internal to each file that includes it, as row_filter.h's walk is.
namespace {

// The strip of the forms that hold each of a window's seven input rows in
// one vector, Widen(row) of the row's first sample: x[k] is row j-3+k of
// window j, so that going on to window j+1 loads one row, and each input
// row is loaded once for the six windows that weigh it. at and next are
// walk_strips' Start and Next.
template <auto Widen> struct WidenedRows {
    decltype(Widen(nullptr)) x[7];

    static WidenedRows at(const uint8_t* const rows[7], ptrdiff_t c)
    {
        WidenedRows s;
        for (int k = 0; k < 7; ++k)
            s.x[k] = Widen(rows[k] + c);
        return s;
    }

    static WidenedRows next(const WidenedRows& s, const uint8_t* row)
    {
        return {{s.x[1], s.x[2], s.x[3], s.x[4], s.x[5], s.x[6], Widen(row)}};
    }
};

// The strip of the forms whose byte multiply-adds weigh two rows at once
// (maddubs, row_filter.h's pair): pairs[k] is Pair(upper, lower) of rows
// j-3+k and j-2+k of window j, each as Load(row) gives it, and last is row
// j+3, so that going on to window j+1 loads and pairs one row, and each
// input row is loaded and paired once for the six windows that weigh it.
// at and next are walk_strips' Start and Next.
template <auto Load, auto Pair> struct PairedRows {
    decltype(Pair(Load(nullptr), Load(nullptr))) pairs[6];
    decltype(Load(nullptr)) last;

    static PairedRows at(const uint8_t* const rows[7], ptrdiff_t c)
    {
        PairedRows s;
        auto upper = Load(rows[0] + c);
        for (int k = 0; k < 6; ++k) {
            const auto lower = Load(rows[k + 1] + c);
            s.pairs[k] = Pair(upper, lower);
            upper = lower;
        }
        s.last = upper;
        return s;
    }

    static PairedRows next(const PairedRows& s, const uint8_t* row)
    {
        const auto lower = Load(row);
        return {{s.pairs[1], s.pairs[2], s.pairs[3], s.pairs[4], s.pairs[5], Pair(s.last, lower)}, lower};
    }
};

// The walk of the forms that go down column strips: Columns chroma columns
// a strip, the last one moved back to end at the row's end. Start(rows, c)
// holds the strip at column c of the window whose rows are rows[0..6],
// Next(strip, row) moves it one window down, taking the row that the next
// window adds, and Window(strip) gives both output rows of its window in
// one vector. Down each strip the cr plane goes first, its vectors kept on
// the stack, so that each plane's walk has the registers to itself; then
// the cb plane, whose vectors Pack(cb, cr, luma, luma_stride, out,
// out_stride) packs with cr's straight into the window's two output rows.
// Rows narrower than a strip go to the generic form. The NEON form walks
// the same way with a copy of its own (chroma_upsample_neon.cpp).
template <ptrdiff_t Columns, typename Strip, typename Rows, Strip (*Start)(const uint8_t* const*, ptrdiff_t),
          Strip (*Next)(const Strip&, const uint8_t*), Rows (*Window)(const Strip&),
          void (*Pack)(Rows, Rows, const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t), int Windows>
inline void walk_strips_of(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                           ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    // A known count unrolls the walk down the strip, and a strip's values
    // then stay where they are instead of moving up a register a window.
    const int n = Windows > 0 ? Windows : windows;
    Rows cr_rows[max_windows];
    for (ptrdiff_t i = 0; i < w2; i += Columns) {
        const ptrdiff_t c = i < w2 - Columns ? i : w2 - Columns;
        Strip s = Start(cr, c);
        cr_rows[0] = Window(s);
        for (int w = 1; w < n; ++w) {
            s = Next(s, cr[w + 6] + c);
            cr_rows[w] = Window(s);
        }
        s = Start(cb, c);
        const uint8_t* y = luma + 2 * c;
        uint8_t* o = out + 4 * c;
        Pack(Window(s), cr_rows[0], y, luma_stride, o, out_stride);
        for (int w = 1; w < n; ++w) {
            s = Next(s, cb[w + 6] + c);
            y += 2 * luma_stride;
            o += 2 * out_stride;
            Pack(Window(s), cr_rows[w], y, luma_stride, o, out_stride);
        }
    }
}

template <ptrdiff_t Columns, typename Strip, typename Rows, Strip (*Start)(const uint8_t* const*, ptrdiff_t),
          Strip (*Next)(const Strip&, const uint8_t*), Rows (*Window)(const Strip&),
          void (*Pack)(Rows, Rows, const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t)>
inline void walk_strips(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                        ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    if (w2 < Columns)
        convert_rows_generic(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
    else if (windows == max_windows)
        walk_strips_of<Columns, Strip, Rows, Start, Next, Window, Pack, max_windows>(cb, cr, luma, luma_stride, out,
                                                                                     out_stride, w2, windows);
    else
        walk_strips_of<Columns, Strip, Rows, Start, Next, Window, Pack, 0>(cb, cr, luma, luma_stride, out, out_stride,
                                                                           w2, windows);
}

} // namespace
