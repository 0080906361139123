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

void convert_rows_generic(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                          ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    convert_windows<filter_rows_generic, pack_uyvy_generic>(cb, cr, luma, luma_stride, out, out_stride, w2, windows);
}
