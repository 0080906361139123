/*
 * The forms of the two kernels, and the choice among them.
 *
 * upsampler_forms() and packer_forms() list every form of upsample_chroma
 * and of pack_uyvy built into this binary, each once, slowest first: the
 * scalar reference, the generic plain C++ one, then one per instruction
 * set (sse2, avx2 on x86-64; neon on AArch64; vsx on ppc64el). Every form has the
 * reference's signature and gives its bytes (chroma_upsample.h,
 * frame_layout.h); needs is the set of processor features it runs on.
 *
 * filter_forms() and converter_forms() list the row pair kernels of the
 * library's functions (convert/one_pass.h) the same way, from the generic
 * ones up (the converters with an avx512 form on x86-64 too, which needs
 * AVX-512 BW, VBMI and VBMI2 besides AVX2), and chosen_filter() and chosen_converter() choose among them as
 * among the others.
 *
 * processor_features() is what this processor has, read from it on each
 * call (the compiler's runtime has read it before main, so a call costs a
 * load, and no static needs a guard between threads);
 * cpu_features() is that, less what mask_cpu_features(mask) has masked
 * off (nothing until it is called). Each kernel is chosen on its own: the
 * last form of its list whose needs cpu_features() has. upsample_chroma and
 * pack_uyvy run the chosen forms; chosen_upsampler() and chosen_packer()
 * say which they are. Masking lets a test or a benchmark run the whole
 * conversion on every lower form of this processor; the program itself
 * never masks.
 *
 * convert_frame_by(upsample, pack, in_frame, cb422, cr422, out_frame, horz,
 * vert) converts the planar 4:2:0 frame at in_frame (frame_layout.h) to the
 * UYVY frame at out_frame: the first chroma plane upsampled into cb422, the
 * second into cr422, then the luma plane packed with both. cb422 and cr422
 * take chroma422_bytes_for(horz, vert) bytes each, out_frame
 * uyvy_bytes_for(horz, vert). convert_frame is the frame loop's
 * conversion, with the same bytes: where the chosen converter has
 * whole_frames, in one pass by morvelant_i420_to_uyvy, which leaves cb422
 * and cr422 alone (those forms count fewer instructions so, and on x86-64
 * make the whole program faster, bench/README.md); else, and for a size that function refuses, in two
 * passes by upsample_chroma and pack_uyvy. The reference forms read Clip, so init_clip must have
 * succeeded before they run.
 */
#pragma once

#include "convert/one_pass.h"

#include <cstdint>
#include <span>

using Upsampler = void (*)(const uint8_t* src, uint8_t* dst, int horz, int vert);
using Packer = void (*)(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert);

enum CpuFeature : unsigned {
    cpu_sse2 = 1u << 0,
    cpu_avx2 = 1u << 1,
    cpu_neon = 1u << 2,
    cpu_vsx = 1u << 3,
    cpu_avx512 = 1u << 4,
};

struct UpsamplerForm {
    const char* name;
    Upsampler run;
    unsigned needs;
};

struct PackerForm {
    const char* name;
    Packer run;
    unsigned needs;
};

struct FilterForm {
    const char* name;
    RowFilter run;
    unsigned needs;
};

struct ConverterForm {
    const char* name;
    RowPairConverter run;
    unsigned needs;
    bool whole_frames;
    RowPairConverter streamed; // or nullptr (one_pass.h)
};

std::span<const UpsamplerForm> upsampler_forms();
std::span<const PackerForm> packer_forms();
std::span<const FilterForm> filter_forms();
std::span<const ConverterForm> converter_forms();

unsigned processor_features();
unsigned cpu_features();
void mask_cpu_features(unsigned mask);

inline bool runs_here(unsigned needs) { return (needs & ~cpu_features()) == 0; }

const UpsamplerForm& chosen_upsampler();
const PackerForm& chosen_packer();
const FilterForm& chosen_filter();
const ConverterForm& chosen_converter();

void convert_frame_by(Upsampler upsample, Packer pack, const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422,
                      uint8_t* out_frame, int horz, int vert);
void convert_frame(const uint8_t* in_frame, uint8_t* cb422, uint8_t* cr422, uint8_t* out_frame, int horz, int vert);
