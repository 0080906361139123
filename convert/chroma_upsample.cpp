#include "chroma_upsample.h"

#include "frame_layout.h"
#include "one_pass.h"
#include "row_filter.h"

#include <cstdlib>
#include <utility>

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

// One output sample of the given phase from x(0) .. x(6), the input rows
// j-3 .. j+3 at its column, in 16-bit arithmetic: the casts tell the
// compiler that 16-bit lanes are enough.
template <int Phase, typename Samples> inline uint8_t weighed(Samples x)
{
    int t = 0;
    for (int k = 0; k < 7; ++k)
        t += split_tap(Phase, k) * x(k);
    const int v = x(centre_tap) + (static_cast<int16_t>(static_cast<int16_t>(t) + 128) >> 8);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The sample at column i of the rows around it.
template <int Phase> inline uint8_t filtered(const uint8_t* const rows[7], ptrdiff_t i)
{
    return weighed<Phase>([&](int k) -> int { return rows[k][i]; });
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

// Chroma columns a strip of the generic one-pass form: its blocks of both
// planes, 8 KiB, and a strip's luma and output rows stay in the
// first-level cache between the filter and the packer.
inline constexpr ptrdiff_t chroma_strip = 512;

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

// Windows that one walk along a strip filters together: their input rows
// are loaded once for all of them, where a window by itself loads seven,
// but they are all held at once. Fours count least where GCC keeps them
// (32-bit Arm, x86, s390x, RISC-V); on MIPS it spills what it keeps for
// the later windows of a four, and pairs count less; AArch64 keeps pairs,
// as measured. POWER's vector multiplies widen the bytes they take, so
// that a row held for a second window saves its load alone, less than the
// vector registers it holds cost there.
#if ARCH_PPC64LE
inline constexpr int shared_windows = 1;
#elif ARCH_AARCH64 || defined(__mips__)
inline constexpr int shared_windows = 2;
#else
inline constexpr int shared_windows = 4;
#endif
static_assert(max_windows % shared_windows == 0);

// shared_windows windows, rows[0 .. shared_windows + 5] their input rows:
// window w's output row 2w + p at block + chroma_strip * (2w + p), an
// offset the compiler folds into the stores, so that the walk keeps one
// output pointer.
[[gnu::always_inline]] inline void filter_shared(const uint8_t* const rows[], uint8_t* block, ptrdiff_t n)
{
    for (ptrdiff_t c = 0; c < n; ++c) {
        int x[shared_windows + 6];
        for (int k = 0; k < shared_windows + 6; ++k)
            x[k] = rows[k][c];
        for (int w = 0; w < shared_windows; ++w) {
            const auto window = [xw = x + w](int k) { return xw[k]; };
            block[chroma_strip * (2 * w) + c] = weighed<0>(window);
            block[chroma_strip * (2 * w + 1) + c] = weighed<1>(window);
        }
    }
}

// All max_windows windows of a call into the block of their 2 *
// max_windows output rows, chroma_strip apart, in one call (a vectorised
// walk's set-up is dear on POWER), the groups unrolled so that each
// group's rows and offsets are constants.
[[gnu::noinline]] void filter_windows_generic(const uint8_t* const rows[max_windows + 6], uint8_t* __restrict block,
                                              ptrdiff_t n)
{
    [&]<int... g>(std::integer_sequence<int, g...>) {
        (filter_shared(rows + shared_windows * g, block + 2 * chroma_strip * shared_windows * g, n), ...);
    }(std::make_integer_sequence<int, max_windows / shared_windows>());
}

// The 2 * max_windows output rows of a call from the blocks that
// filter_windows_generic has filled, a window's two rows in one walk,
// whose chroma lies at one offset from one pointer per plane.
[[gnu::noinline]] void pack_windows_generic(const uint8_t* cb_block, const uint8_t* cr_block, const uint8_t* luma,
                                            ptrdiff_t luma_stride, uint8_t* __restrict out, ptrdiff_t out_stride,
                                            ptrdiff_t n)
{
    for (int r = 0; r < 2 * max_windows; r += 2) {
        const uint8_t* cb = cb_block + chroma_strip * r;
        const uint8_t* cr = cr_block + chroma_strip * r;
        const uint8_t* y = luma + luma_stride * r;
        const uint8_t* y_odd = y + luma_stride;
        uint8_t* o = out + out_stride * r;
        uint8_t* __restrict o_odd = o + out_stride;
        for (ptrdiff_t c = 0; c < n; ++c) {
            o[4 * c] = cb[c];
            o[4 * c + 1] = y[2 * c];
            o[4 * c + 2] = cr[c];
            o[4 * c + 3] = y[2 * c + 1];
            o_odd[4 * c] = cb[chroma_strip + c];
            o_odd[4 * c + 1] = y_odd[2 * c];
            o_odd[4 * c + 2] = cr[chroma_strip + c];
            o_odd[4 * c + 3] = y_odd[2 * c + 1];
        }
    }
}

} // namespace

void convert_rows_generic(const uint8_t* const cb[], const uint8_t* const cr[], const uint8_t* luma,
                          ptrdiff_t luma_stride, uint8_t* out, ptrdiff_t out_stride, ptrdiff_t w2, int windows)
{
    if (windows == max_windows) {
        uint8_t cb_block[2 * max_windows * chroma_strip], cr_block[2 * max_windows * chroma_strip];
        for (ptrdiff_t c = 0; c < w2; c += chroma_strip) {
            const ptrdiff_t n = w2 - c < chroma_strip ? w2 - c : chroma_strip;
            const uint8_t* cb_rows[max_windows + 6];
            const uint8_t* cr_rows[max_windows + 6];
            for (int k = 0; k < max_windows + 6; ++k) {
                cb_rows[k] = cb[k] + c;
                cr_rows[k] = cr[k] + c;
            }
            filter_windows_generic(cr_rows, cr_block, n);
            filter_windows_generic(cb_rows, cb_block, n);
            pack_windows_generic(cb_block, cr_block, luma + 2 * c, luma_stride, out + 4 * c, out_stride, n);
        }
        return;
    }
    // Fewer windows, as the frame's last call may have, one at a time.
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
