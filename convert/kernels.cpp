#include "kernels.h"

#include "chroma_upsample.h"
#include "frame_layout.h"

std::span<const KernelVariant> kernel_variants()
{
    // Built on first use, inside main, where the processor's features are
    // known.
    static const KernelVariant variants[] = {
#if defined(__x86_64__)
        {"avx2", upsample_chroma_avx2, pack_uyvy_avx2, __builtin_cpu_supports("avx2") != 0},
        // The generic upsampler, vectorised by the compiler, is as fast here
        // as SSE2 intrinsics; the packer's are faster than its own.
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

namespace {

// The references run everywhere, so there always is one.
const KernelVariant& fastest()
{
    static const KernelVariant* const best = [] {
        for (const KernelVariant& v : kernel_variants())
            if (v.runs_here)
                return &v;
        return &kernel_variants().back();
    }();
    return *best;
}

} // namespace

void upsample_chroma(const uint8_t* src, uint8_t* dst, int horz, int vert) { fastest().upsample(src, dst, horz, vert); }

void pack_uyvy(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    fastest().pack(luma, cb, cr, out, horz, vert);
}
