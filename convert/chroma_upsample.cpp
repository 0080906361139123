#include "chroma_upsample.h"

#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <cstdlib>

uint8_t* Clip = nullptr;

bool init_clip()
{
    if (Clip != nullptr)
        return true;
    auto* block = static_cast<uint8_t*>(std::malloc(clip_bytes));
    if (block == nullptr)
        return false;
    Clip = block + clip_offset;
    for (int i = -clip_offset; i < clip_bytes - clip_offset; ++i)
        Clip[i] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    return true;
}

void upsample_chroma_c(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    const int w2 = horz >> 1;
    const int h2 = vert >> 1;
    auto x = [&](int i, int r) -> int {
        r = r < 0 ? 0 : r > h2 - 1 ? h2 - 1 : r;
        return src[w2 * r + i];
    };
    for (int i = 0; i < w2; ++i) {
        for (int j = 0; j < h2; ++j) {
            for (int phase = 0; phase < 2; ++phase) {
                int s = 0;
                for (int k = 0; k < 7; ++k)
                    s += chroma_taps[phase][k] * x(i, j + k - 3);
                dst[w2 * (2 * j + phase) + i] = Clip[(s + 128) >> 8];
            }
        }
    }
}

namespace {

// One output sample of the given phase at column i, in 16-bit arithmetic:
// the casts tell the compiler that 16-bit lanes are enough.
template <int Phase> inline uint8_t filtered(const uint8_t* const rows[7], ptrdiff_t i)
{
    int t = 0;
    for (int k = 0; k < 7; ++k)
        t += split_tap(Phase, k) * rows[k][i];
    const int v = rows[centre_tap][i] + (static_cast<int16_t>(static_cast<int16_t>(t) + 128) >> 8);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Inlined into every walk that takes it, or the walk stays scalar.
[[gnu::always_inline]] inline void generic_columns(const uint8_t* const rows[7], ptrdiff_t i, uint8_t* even_row,
                                                   uint8_t* odd_row)
{
    even_row[i] = filtered<0>(rows, i);
    odd_row[i] = filtered<1>(rows, i);
}

} // namespace

// One column a step, which the compiler vectorises wherever the processor's
// baseline has vector registers (SSE2, NEON), at the -O3 that the library
// is built with in every build but Debug (CMakeLists.txt). src and dst never
// overlap; without saying so here, where the walk is inlined, the compiler
// would need fourteen alias checks per row, more than it makes, and leave
// the loop scalar.
void upsample_chroma_generic(const uint8_t* __restrict src, uint8_t* __restrict dst, int horz, int vert)
{
    upsample_rows<1, generic_columns>(src, dst, horz, vert);
}

// The outputs restricted, so that the compiler vectorises the walk without
// checking them against each of the seven rows. Inlined into a caller the
// restriction is lost and the walk stays scalar, so it never is.
[[gnu::noinline]] void filter_rows_generic(const uint8_t* const rows[7], uint8_t* __restrict even_row,
                                           uint8_t* __restrict odd_row, ptrdiff_t width)
{
    filter_row<1, generic_columns>(rows, even_row, odd_row, width);
}

namespace {

// A window's cb rows filtered and packed in one walk, with the cr rows
// that filter_rows_generic has left on the stack, so that no cb sample
// goes through memory. Filtering both planes in this walk runs out of
// registers (SSE2's sixteen, and the general ones of 32-bit ARM and
// s390x), and the spills count more than cr's trip through the stack. Kept
// out of line, so that the outputs stay restricted and the compiler
// vectorises the walk without checking them against the rows it reads.
[[gnu::noinline]] void pack_window_generic(const uint8_t* const cb[7], const uint8_t* cr_even, const uint8_t* cr_odd,
                                           const uint8_t* y_even, const uint8_t* y_odd, uint8_t* __restrict out_even,
                                           uint8_t* __restrict out_odd, ptrdiff_t n)
{
    for (ptrdiff_t c = 0; c < n; ++c) {
        out_even[4 * c] = filtered<0>(cb, c);
        out_even[4 * c + 1] = y_even[2 * c];
        out_even[4 * c + 2] = cr_even[c];
        out_even[4 * c + 3] = y_even[2 * c + 1];
        out_odd[4 * c] = filtered<1>(cb, c);
        out_odd[4 * c + 1] = y_odd[2 * c];
        out_odd[4 * c + 2] = cr_odd[c];
        out_odd[4 * c + 3] = y_odd[2 * c + 1];
    }
}

} // namespace

void convert_rows_generic(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                          ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    uint8_t cr_even[chroma_strip], cr_odd[chroma_strip];
    for (int w = 0; w < windows; ++w) {
        const uint8_t* y = luma + luma_stride * (2 * w);
        uint8_t* o = out + out_stride * (2 * w);
        for (ptrdiff_t c = 0; c < w2; c += chroma_strip) {
            const ptrdiff_t n = w2 - c < chroma_strip ? w2 - c : chroma_strip;
            // Rows of up to a strip, most rows, take the window's pointers
            // as they are.
            const uint8_t* const* cb_rows = cb + w;
            const uint8_t* const* cr_rows = cr + w;
            const uint8_t* cb_moved[7];
            const uint8_t* cr_moved[7];
            if (c > 0) {
                for (int k = 0; k < 7; ++k) {
                    cb_moved[k] = cb[w + k] + c;
                    cr_moved[k] = cr[w + k] + c;
                }
                cb_rows = cb_moved;
                cr_rows = cr_moved;
            }
            filter_rows_generic(cr_rows, cr_even, cr_odd, n);
            pack_window_generic(cb_rows, cr_even, cr_odd, y + 2 * c, y + luma_stride + 2 * c, o + 4 * c,
                                o + out_stride + 4 * c, n);
        }
    }
}
