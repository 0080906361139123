// kernel_count <variant> <upsample|pack|frame> <calls>
// kernel_count --list
//
// Calls one kernel of one variant (convert/kernels.h) <calls> times on a
// 256x128 frame of seeded random samples and does nothing else, so that an
// instruction count of two runs with different <calls>, differenced,
// gives the kernel's own count per call (bench/count_instructions.sh does
// that). upsample is both planes' upsampler calls, frame the
// whole conversion (convert_frame), as the frame loop makes it. --list
// prints the variants this processor runs. Exits 0 whatever the samples.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr int horz = 256, vert = 128;

alignas(64) uint8_t in_frame[frame_bytes_for(horz, vert)];
alignas(64) uint8_t cb422[chroma422_bytes_for(horz, vert)];
alignas(64) uint8_t cr422[chroma422_bytes_for(horz, vert)];
alignas(64) uint8_t out_frame[uyvy_bytes_for(horz, vert)];

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const KernelVariant& k : kernel_variants())
            if (k.runs_here)
                std::printf("%s\n", k.name);
        return 0;
    }
    if (argc != 4) {
        std::fputs("usage: kernel_count <variant> <upsample|pack|frame> <calls>\n", stderr);
        return 2;
    }
    if (!init_clip()) {
        std::fputs("kernel_count: cannot allocate the filter's table\n", stderr);
        return 2;
    }
    const KernelVariant* variant = nullptr;
    for (const KernelVariant& k : kernel_variants())
        if (k.runs_here && std::strcmp(k.name, argv[1]) == 0)
            variant = &k;
    const bool up = std::strcmp(argv[2], "upsample") == 0;
    const bool pk = std::strcmp(argv[2], "pack") == 0;
    const bool whole = std::strcmp(argv[2], "frame") == 0;
    const int calls = std::atoi(argv[3]);
    if (variant == nullptr || !(up || pk || whole) || calls < 0) {
        std::fputs("kernel_count: unknown variant or kernel\n", stderr);
        return 2;
    }
    std::mt19937 rng(256128);
    for (uint8_t& b : in_frame)
        b = static_cast<uint8_t>(rng());
    for (int c = 0; c < calls; ++c) {
        if (whole) {
            convert_frame(*variant, in_frame, cb422, cr422, out_frame, horz, vert);
        } else if (up) {
            variant->upsample(in_frame + cb_offset(horz, vert), cb422, horz, vert);
            variant->upsample(in_frame + cr_offset(horz, vert), cr422, horz, vert);
        } else {
            variant->pack(in_frame, cb422, cr422, out_frame, horz, vert);
        }
        // The outputs count as read, so no call can be left out.
        __asm__ volatile("" : : "r"(cb422), "r"(cr422), "r"(out_frame) : "memory");
    }
    return 0;
}
