/*
 * The kernel variants, and the conversion of one frame by any of them.
 *
 * kernel_variants() gives every variant built into this binary, fastest
 * first and the scalar references last: a name, its upsampler and packer
 * (same signatures and same bytes as upsample_chroma_c and pack_uyvy_c),
 * and whether this processor can run it. dispatched_variant() is the first
 * one that runs here: the one upsample_chroma and pack_uyvy run.
 * reference_variant() is the one whose kernels are the scalar references,
 * upsample_chroma_c and pack_uyvy_c.
 *
 * convert_frame(variant, in_frame, cb422, cr422, out_frame, horz, vert)
 * converts the planar 4:2:0 frame at in_frame (frame_layout.h) to the UYVY
 * frame at out_frame: the first chroma plane upsampled into cb422, the
 * second into cr422, then the luma plane packed with both, each by the
 * variant's kernels. cb422 and cr422 take chroma422_bytes_for(horz, vert)
 * bytes each, out_frame uyvy_bytes_for(horz, vert). The reference variant
 * reads Clip, so init_clip must have succeeded before it runs.
 */
#pragma once

#include <cstdint>
#include <span>

using Upsampler = void (*)(const uint8_t* src, uint8_t* dst, int horz, int vert);
using Packer = void (*)(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);

struct KernelVariant {
    const char* name;
    Upsampler upsample;
    Packer pack;
    bool runs_here;
};

std::span<const KernelVariant> kernel_variants();

const KernelVariant& dispatched_variant();
const KernelVariant& reference_variant();

void convert_frame(const KernelVariant& variant, const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422,
                   uint8_t* out_frame, int horz, int vert);
