/*
 * Lists the built-in forms of each kernel in tables and sends every conversion through the form
 * picked for this processor. The choice is not stored: each call scans its table again against the
 * current feature bits, so a new mask counts from the next call. The tables are constant, and
 * features_mask is the only state here that changes. A frame goes through the one-pass converter
 * if that form takes whole frames, and otherwise through two upsamplings and a pack.
 */
#include "dispatch.h"

#include "convert/arch.h"
#include "chroma_upsample.h"
#include "frame_layout.h"
#include "morvelant.h"

namespace {

// Row order is the preference, so a new form goes after those it should beat. The reference row is
// never chosen, because the generic row after it needs nothing either; callers reach it through
// upsampler_forms().
constexpr UpsamplerForm upsamplers[] = {
    {"reference", upsample_chroma_c, 0},
    {"generic", upsample_chroma_generic, 0},
#if ARCH_X86_64
    {"sse2", upsample_chroma_sse2, cpu_sse2},
    {"avx2", upsample_chroma_avx2, cpu_avx2},
#endif
#if ARCH_AARCH64
    {"neon", upsample_chroma_neon, cpu_neon},
#endif
#if ARCH_PPC64LE
    {"vsx", upsample_chroma_vsx, cpu_vsx},
#endif
};

constexpr PackerForm packers[] = {
    {"reference", pack_uyvy_c, 0},
    {"generic", pack_uyvy_generic, 0},
#if ARCH_X86_64
    {"sse2", pack_uyvy_sse2, cpu_sse2},
    {"avx2", pack_uyvy_avx2, cpu_avx2},
#endif
#if ARCH_AARCH64
    {"neon", pack_uyvy_neon, cpu_neon},
#endif
#if ARCH_PPC64LE
    {"vsx", pack_uyvy_vsx, cpu_vsx},
#endif
};

constexpr FilterForm filters[] = {
    {"generic", filter_rows_generic, 0},
#if ARCH_X86_64
    {"sse2", filter_rows_sse2, cpu_sse2},
    {"avx2", filter_rows_avx2, cpu_avx2},
#endif
#if ARCH_AARCH64
    {"neon", filter_rows_neon, cpu_neon},
#endif
#if ARCH_PPC64LE
    {"vsx", filter_rows_vsx, cpu_vsx},
#endif
};

// The forms that walk down column strips take whole frames too; the
// others count more instructions in one pass than in two.
constexpr ConverterForm converters[] = {
    {"generic", convert_rows_generic, 0, false, nullptr},
#if ARCH_X86_64
    {"sse2", convert_rows_sse2, cpu_sse2, true, nullptr},
    {"avx2", convert_rows_avx2, cpu_avx2, true, nullptr},
    {"avx512", convert_rows_avx512, cpu_avx2 | cpu_avx512, true, convert_rows_avx512_streamed},
#endif
#if ARCH_AARCH64
    {"neon", convert_rows_neon, cpu_neon, true, nullptr},
#endif
#if ARCH_PPC64LE
    {"vsx", convert_rows_vsx, cpu_vsx, true, nullptr},
#endif
};

// Written only by tests and benchmarks, before the threads they start.
unsigned features_mask = ~0u;

unsigned read_processor_features()
{
#if ARCH_X86_64
    // SSE2 is part of every x86-64. AVX2 needs the processor and the
    // operating system (which saves its registers): the compiler's runtime
    // checks both, and has read them before main starts.
    return cpu_sse2 | (__builtin_cpu_supports("avx2") ? cpu_avx2 : 0u) |
           (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                    __builtin_cpu_supports("avx512vbmi2")
                ? cpu_avx512
                : 0u);
#elif ARCH_AARCH64
    return cpu_neon;
#elif ARCH_PPC64LE
    return cpu_vsx;
#else
    // With no feature bits, only rows whose needs is 0 can be chosen.
    return 0;
#endif
}

// The last match wins. With cpu_features() at 3 (sse2 and avx2), the avx512 converter needs 2 | 16
// = 18 and lacks bit 16, so avx2 is chosen. The list must not be empty, since front() is taken
// first. The reference returned points into a constant table and stays valid.
template <typename Form> const Form& last_that_runs_here(std::span<const Form> forms)
{
    // The first form needs nothing, so one always runs.
    const Form* chosen = &forms.front();
    for (const Form& f : forms)
        if (runs_here(f.needs))
            chosen = &f;
    return *chosen;
}

} // namespace

std::span<const UpsamplerForm> upsampler_forms() { return upsamplers; }
std::span<const PackerForm> packer_forms() { return packers; }
std::span<const FilterForm> filter_forms() { return filters; }
std::span<const ConverterForm> converter_forms() { return converters; }

unsigned processor_features() { return read_processor_features(); }

unsigned cpu_features() { return processor_features() & features_mask; }

// Replaces the earlier mask instead of narrowing it, so ~0u restores every feature. A set bit
// cannot add a feature the processor lacks, because the mask is only ANDed.
void mask_cpu_features(unsigned mask) { features_mask = mask; }

const UpsamplerForm& chosen_upsampler() { return last_that_runs_here(upsampler_forms()); }
const PackerForm& chosen_packer() { return last_that_runs_here(packer_forms()); }
const FilterForm& chosen_filter() { return last_that_runs_here(filter_forms()); }
const ConverterForm& chosen_converter() { return last_that_runs_here(converter_forms()); }

void upsample_chroma(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    chosen_upsampler().run(src, dst, horz, vert);
}

void pack_uyvy(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    chosen_packer().run(luma, cb, cr, out, horz, vert);
}

void convert_frame_by(Upsampler upsample, Packer pack, const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422,
                      uint8_t* out_frame, int horz, int vert)
{
    // Both planes must be upsampled before the pack, which reads them together, so cb422 and cr422
    // must not overlap.
    upsample(in_frame + cb_offset(horz, vert), cb422, horz, vert);
    upsample(in_frame + cr_offset(horz, vert), cr422, horz, vert);
    pack(in_frame, cb422, cr422, out_frame, horz, vert);
}

void convert_frame(const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422, uint8_t* out_frame, int horz, int vert)
{
    // The converter is tried only if whole_frames is set, and 0 means it succeeded. Strides are in
    // bytes: a width of 720 gives 720 for luma, 360 for chroma and 1440 for output.
    if (chosen_converter().whole_frames &&
        morvelant_i420_to_uyvy(in_frame, horz, in_frame + cb_offset(horz, vert), horz / 2,
                               in_frame + cr_offset(horz, vert), horz / 2, out_frame, 2 * horz, horz, vert) == 0)
        return;
    convert_frame_by(upsample_chroma, pack_uyvy, in_frame, cb422, cr422, out_frame, horz, vert);
}
