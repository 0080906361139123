// make_pattern <horz> <vert> <frames> <outfile>
//
// Writes a planar 4:2:0 test stream (Y plane, then Cb, then Cr): eight
// vertical colour bars over a luma ramp, with a bright square that moves
// down a few rows each frame, so that the vertical chroma filter has sharp
// horizontal edges to work on. Sizes are those the converter takes.
#include "driver/frame_buffers.h"
#include "convert/frame_layout.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Colour {
    uint8_t y, cb, cr;
};

// 75% colour bars in BT.601 studio range.
constexpr Colour bars[8] = {
    {180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
    {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_pattern <horz> <vert> <frames> <outfile>\n", stderr);
        return 2;
    }
    const int horz = std::atoi(argv[1]);
    const int vert = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    if (!picture_size_ok(horz, vert) || frames < 0) {
        std::fputs("make_pattern: the converter does not take that size, or frames is negative\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make_pattern: cannot open <%s>: %s\n", argv[4], std::strerror(errno));
        return 2;
    }

    const int w2 = horz / 2;
    std::vector<uint8_t> frame(frame_bytes_for(horz, vert));
    uint8_t* y = frame.data();
    uint8_t* cb = y + cb_offset(horz, vert);
    uint8_t* cr = y + cr_offset(horz, vert);
    const int side = vert / 4 > 2 ? vert / 4 & ~1 : 2;

    for (int f = 0; f < frames; ++f) {
        const int top = (f * 6) % (vert - side + 1) & ~1;
        const int left = (horz - side) / 2 & ~1;
        for (int r = 0; r < vert; ++r) {
            for (int c = 0; c < horz; ++c) {
                const bool in_square = r >= top && r < top + side && c >= left && c < left + side;
                const Colour& bar = bars[c * 8 / horz];
                const int ramp = (r * 32) / vert - 16;
                y[r * horz + c] = in_square ? 235 : static_cast<uint8_t>(bar.y + ramp < 16 ? 16 : bar.y + ramp);
                if (r % 2 == 0 && c % 2 == 0) {
                    cb[(r / 2) * w2 + c / 2] = in_square ? 240 : bar.cb;
                    cr[(r / 2) * w2 + c / 2] = in_square ? 16 : bar.cr;
                }
            }
        }
        if (std::fwrite(frame.data(), 1, frame.size(), out) != frame.size()) {
            std::fprintf(stderr, "make_pattern: cannot write <%s>: %s\n", argv[4], std::strerror(errno));
            return 2;
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "make_pattern: cannot write <%s>: %s\n", argv[4], std::strerror(errno));
        return 2;
    }
    return 0;
}
