// kernel_count <form>/<upsample|pack|one_pass> <calls>
// kernel_count frame <calls>
// kernel_count --list
// kernel_count --bytes <form>/<upsample|pack|one_pass> | frame
//
// Calls one form of one kernel (convert/dispatch.h) <calls> times on a
// 256x128 frame of seeded random samples and does nothing else, so that an
// instruction count of two runs with different <calls>, differenced,
// gives the kernel's own count per call (bench/count_instructions.sh does
// that). upsample is both planes' upsampler calls; one_pass is the whole
// frame by morvelant_i420_to_uyvy with the features masked to the form's,
// so that it runs convert_rows_<form> through the library's own walk of
// the windows; frame is the whole conversion by the chosen forms
// (convert_frame), as the frame loop makes it. --list prints every
// <form>/<kernel> this processor runs, the chosen upsampler's first, then
// each kernel's forms fastest first, the one-pass forms last. --bytes
// prints the bytes that one call writes, the figure's divisor: the sizes
// of the very buffers the call fills. Exits 0 whatever the samples.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "convert/morvelant.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int horz = 256, vert = 128;

alignas(64) uint8_t in_frame[frame_bytes_for(horz, vert)];
alignas(64) uint8_t cb422[chroma422_bytes_for(horz, vert)];
alignas(64) uint8_t cr422[chroma422_bytes_for(horz, vert)];
alignas(64) uint8_t out_frame[uyvy_bytes_for(horz, vert)];

template <typename Form> void list(std::span<const Form> forms, const char* kernel)
{
    for (auto f = forms.rbegin(); f != forms.rend(); ++f)
        if (runs_here(f->needs))
            std::printf("%s/%s\n", f->name, kernel);
}

template <typename Form> const Form* find(std::span<const Form> forms, const std::string& subject, const char* kernel)
{
    for (const Form& f : forms)
        if (runs_here(f.needs) && subject == std::string(f.name) + "/" + kernel)
            return &f;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        list(upsampler_forms(), "upsample");
        list(packer_forms(), "pack");
        list(converter_forms(), "one_pass");
        return 0;
    }
    if (argc != 3) {
        std::fputs("usage: kernel_count [--bytes] <form>/<upsample|pack|one_pass> | frame <calls>\n", stderr);
        return 2;
    }
    const bool bytes = std::strcmp(argv[1], "--bytes") == 0;
    const std::string subject = argv[bytes ? 2 : 1];
    const UpsamplerForm* up = find(upsampler_forms(), subject, "upsample");
    const PackerForm* pk = find(packer_forms(), subject, "pack");
    const ConverterForm* one = find(converter_forms(), subject, "one_pass");
    const bool whole = subject == "frame";
    const int calls = bytes ? 0 : std::atoi(argv[2]);
    if ((up == nullptr && pk == nullptr && one == nullptr && !whole) || calls < 0) {
        std::fputs("kernel_count: unknown form or kernel\n", stderr);
        return 2;
    }
    if (bytes) {
        std::printf("%zu\n", up != nullptr ? sizeof cb422 + sizeof cr422 : sizeof out_frame);
        return 0;
    }
    if (!init_clip()) {
        std::fputs("kernel_count: cannot allocate the filter's table\n", stderr);
        return 2;
    }
    if (one != nullptr) {
        mask_cpu_features(one->needs);
        if (chosen_converter().run != one->run) {
            std::fputs("kernel_count: masking the features does not choose that form\n", stderr);
            return 2;
        }
    }
    std::mt19937 rng(256128);
    for (uint8_t& b : in_frame)
        b = static_cast<uint8_t>(rng());
    for (int c = 0; c < calls; ++c) {
        if (whole) {
            convert_frame(in_frame, cb422, cr422, out_frame, horz, vert);
        } else if (one != nullptr) {
            if (morvelant_i420_to_uyvy(in_frame, horz, in_frame + cb_offset(horz, vert), horz / 2,
                                       in_frame + cr_offset(horz, vert), horz / 2, out_frame, 2 * horz, horz,
                                       vert) != 0)
                return 2;
        } else if (up != nullptr) {
            up->run(in_frame + cb_offset(horz, vert), cb422, horz, vert);
            up->run(in_frame + cr_offset(horz, vert), cr422, horz, vert);
        } else {
            pk->run(in_frame, cb422, cr422, out_frame, horz, vert);
        }
        // The outputs count as read, so no call can be left out.
        __asm__ volatile("" : : "r"(cb422), "r"(cr422), "r"(out_frame) : "memory");
    }
    return 0;
}
