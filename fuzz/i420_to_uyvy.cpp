// morvelant_i420_to_uyvy against the reference filter and packer, on one
// picture read from the input: byte 0 its width and byte 1 its height
// (each -4 .. 251), bytes 2 to 5 the strides of luma, Cb, Cr and the
// destination (fuzz_input.h), bytes 6 to 9 their start offsets, byte 10
// the form of the row pair converter to run (convert/dispatch.h, one that
// this processor has), the rest the samples. A refused call must return -EINVAL and leave the
// destination as it was; an accepted one must write, row by row, the
// bytes the program writes for the dense picture, and not a byte of the
// padding between rows.
#include "fuzz_input.h"

#include "convert/chroma_upsample.h"
#include "convert/dispatch.h"
#include "convert/frame_layout.h"
#include "convert/morvelant.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in = filter_input(data, size);
    const int width = take_size(in);
    const int height = take_size(in);
    const long w2 = width / 2, h2 = height / 2, out_row = 2L * width;
    const ptrdiff_t stride_y = take_stride(in, width);
    const ptrdiff_t stride_cb = take_stride(in, w2);
    const ptrdiff_t stride_cr = take_stride(in, w2);
    const ptrdiff_t stride_out = take_stride(in, out_row);
    Plane y = make_plane(in, height, width, stride_y);
    Plane cb = make_plane(in, h2, w2, stride_cb);
    Plane cr = make_plane(in, h2, w2, stride_cr);
    Plane out = make_plane(in, height, out_row, stride_out);
    mask_cpu_features(take_form(in, converter_forms()));
    for (Plane* plane : {&y, &cb, &cr})
        fill_plane(in, *plane);
    std::memset(out.block.data(), 0xa5, out.block.size());
    const std::vector<uint8_t> before = out.block;

    const int status = morvelant_i420_to_uyvy(y.rows(), stride_y, cb.rows(), stride_cb, cr.rows(), stride_cr,
                                              out.rows(), stride_out, width, height);
    const bool valid = width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && stride_y >= width &&
                       stride_cb >= w2 && stride_cr >= w2 && stride_out >= out_row;
    if (!answered(status, valid, out, before))
        return 0;

    std::vector<uint8_t> frame(frame_bytes_for(width, height));
    densify(y.rows(), stride_y, height, width, frame.data());
    densify(cb.rows(), stride_cb, h2, w2, frame.data() + cb_offset(width, height));
    densify(cr.rows(), stride_cr, h2, w2, frame.data() + cr_offset(width, height));
    std::vector<uint8_t> cb422(chroma422_bytes_for(width, height)), cr422(cb422.size());
    upsample_chroma_c(frame.data() + cb_offset(width, height), cb422.data(), width, height);
    upsample_chroma_c(frame.data() + cr_offset(width, height), cr422.data(), width, height);
    std::vector<uint8_t> uyvy(uyvy_bytes_for(width, height));
    pack_uyvy_c(frame.data(), cb422.data(), cr422.data(), uyvy.data(), width, height);
    std::vector<uint8_t> expected = before;
    spread(uyvy.data(), height, out_row, expected.data() + out.offset, stride_out);
    require(out.block == expected);
    return 0;
}
