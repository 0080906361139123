/*
 * The one list of kernel variants.
 *
 * kernel_variants() gives every variant built into this binary, fastest
 * first and the scalar references last: a name, its upsampler and packer
 * (same signatures and same bytes as upsample_chroma_c and pack_uyvy_c),
 * and whether this processor can run it. upsample_chroma and pack_uyvy run
 * the first variant that runs here; the exactness tests and the kernel
 * benchmark walk the whole list.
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
