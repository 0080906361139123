#include "kernels.h"

#include "chroma_upsample.h"
#include "frame_layout.h"

#include <cstdlib>

std::span<const KernelVariant> kernel_variants()
{
    // Built on first use, inside main, where the processor's features are
    // known.
    static const KernelVariant variants[] = {
#if defined(__x86_64__)
        {"avx2", upsample_chroma_avx2, pack_uyvy_avx2, __builtin_cpu_supports("avx2") != 0},
        // Every x86-64: the generic upsampler, which the compiler vectorises
        // for SSE2 at the library's own optimisation level (CMakeLists.txt),
        // and an SSE2 packer.
        {"sse2", upsample_chroma_generic, pack_uyvy_sse2, true},
#endif
#if defined(__aarch64__)
        {"neon", upsample_chroma_neon, pack_uyvy_neon, true},
#endif
        {"generic", upsample_chroma_generic, pack_uyvy_generic, true},
        {"reference", upsample_chroma_c, pack_uyvy_c, true},
    };
    return variants;
}

// The references run everywhere, so there always is one.
const KernelVariant& dispatched_variant()
{
    static const KernelVariant* const best = [] {
        for (const KernelVariant& v : kernel_variants())
            if (v.runs_here)
                return &v;
        return &reference_variant();
    }();
    return *best;
}

// Found by its kernels, so that the table's order cannot make another
// variant the one every other is held against.
const KernelVariant& reference_variant()
{
    static const KernelVariant* const reference = [] {
        for (const KernelVariant& v : kernel_variants())
            if (v.upsample == upsample_chroma_c && v.pack == pack_uyvy_c)
                return &v;
        std::abort();
    }();
    return *reference;
}

void convert_frame(const KernelVariant& variant, const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422,
                   uint8_t* out_frame, int horz, int vert)
{
    variant.upsample(in_frame + cb_offset(horz, vert), cb422, horz, vert);
    variant.upsample(in_frame + cr_offset(horz, vert), cr422, horz, vert);
    variant.pack(in_frame, cb422, cr422, out_frame, horz, vert);
}

void upsample_chroma(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    dispatched_variant().upsample(src, dst, horz, vert);
}

void pack_uyvy(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    dispatched_variant().pack(luma, cb, cr, out, horz, vert);
}
