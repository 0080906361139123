// morvelant_upsample_chroma against the reference filter, on one chroma
// plane read from the input: byte 0 its width and byte 1 its height (each
// -4 .. 251), bytes 2 and 3 the source's and the destination's strides
// (fuzz_input.h), bytes 4 and 5 their start offsets, byte 6 the form of
// the row filter to run (convert/dispatch.h, one that this processor has),
// the rest the samples. A refused call must return -EINVAL and leave the destination
// as it was; an accepted one must write the reference's rows and not a
// byte of the padding between them.
#include "fuzz_input.h"

#include "convert/chroma_upsample.h"
#include "convert/dispatch.h"
#include "convert/morvelant.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in = filter_input(data, size);
    const int width = take_size(in);
    const int height = take_size(in);
    const ptrdiff_t src_stride = take_stride(in, width);
    const ptrdiff_t dst_stride = take_stride(in, width);
    Plane src = make_plane(in, height, width, src_stride);
    Plane dst = make_plane(in, 2L * height, width, dst_stride);
    mask_cpu_features(take_form(in, filter_forms()));
    fill_plane(in, src);
    std::memset(dst.block.data(), 0xa5, dst.block.size());
    const std::vector<uint8_t> before = dst.block;

    const int status = morvelant_upsample_chroma(src.rows(), src_stride, dst.rows(), dst_stride, width, height);
    const bool valid = width > 0 && height > 0 && src_stride >= width && dst_stride >= width;
    if (!answered(status, valid, dst, before))
        return 0;

    std::vector<uint8_t> dense(size_t(width) * height), want(2 * dense.size());
    densify(src.rows(), src_stride, height, width, dense.data());
    upsample_chroma_c(dense.data(), want.data(), 2 * width, 2 * height);
    std::vector<uint8_t> expected = before;
    spread(want.data(), 2L * height, width, expected.data() + dst.offset, dst_stride);
    require(dst.block == expected);
    return 0;
}
