// The library's functions (morvelant.h): arguments checked before anything
// is touched, then a few row pairs at a time by the chosen forms
// (convert/dispatch.h), through the caller's strides. Offsets are ptrdiff_t
// products, so a plane may be as large as the address space.
#include "morvelant.h"

#include "convert/dispatch.h"
#include "convert/one_pass.h"
#include "convert/row_filter.h"

#include <cerrno>

namespace {

// A stride holds its row; int64_t, so that 2 * width cannot wrap where
// ptrdiff_t has 32 bits.
bool holds(ptrdiff_t stride, int64_t row) { return stride >= row; }

} // namespace

int morvelant_i420_to_uyvy(const uint8_t* src_y, ptrdiff_t src_stride_y, const uint8_t* src_cb,
                           ptrdiff_t src_stride_cb, const uint8_t* src_cr, ptrdiff_t src_stride_cr, uint8_t* dst_uyvy,
                           ptrdiff_t dst_stride_uyvy, int width, int height)
{
    if (src_y == nullptr || src_cb == nullptr || src_cr == nullptr || dst_uyvy == nullptr || width <= 0 ||
        height <= 0 || width % 2 != 0 || height % 2 != 0 || !holds(src_stride_y, width) ||
        !holds(src_stride_cb, width / 2) || !holds(src_stride_cr, width / 2) ||
        !holds(dst_stride_uyvy, 2 * int64_t{width}))
        return -EINVAL;
    const ConverterForm& form = chosen_converter();
    const RowPairConverter convert =
        form.streamed != nullptr && int64_t{2} * width * height >= streamed_output_bytes ? form.streamed : form.run;
    const int h2 = height / 2;
    for (int j = 0; j < h2; j += max_windows) {
        const int windows = h2 - j < max_windows ? h2 - j : max_windows;
        const uint8_t* cb[max_windows + 6];
        const uint8_t* cr[max_windows + 6];
        rows_around(src_cb, src_stride_cb, h2, j, cb, windows + 6);
        rows_around(src_cr, src_stride_cr, h2, j, cr, windows + 6);
        const uint8_t* luma = src_y + src_stride_y * (ptrdiff_t{2} * j);
        uint8_t* out = dst_uyvy + dst_stride_uyvy * (ptrdiff_t{2} * j);
        convert(cb, cr, luma, src_stride_y, out, dst_stride_uyvy, width / 2, windows);
    }
    return 0;
}

int morvelant_upsample_chroma(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, ptrdiff_t dst_stride,
                              int width, int height)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || !holds(src_stride, width) ||
        !holds(dst_stride, width))
        return -EINVAL;
    const RowFilter filter = chosen_filter().run;
    for (int j = 0; j < height; ++j) {
        const uint8_t* rows[7];
        rows_around(src, src_stride, height, j, rows);
        uint8_t* even_row = dst + dst_stride * (ptrdiff_t{2} * j);
        filter(rows, even_row, even_row + dst_stride, width);
    }
    return 0;
}

int morvelant_version()
{
    return MORVELANT_VERSION_MAJOR * 10000 + MORVELANT_VERSION_MINOR * 100 + MORVELANT_VERSION_PATCH;
}
