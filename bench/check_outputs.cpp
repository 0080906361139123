// check_outputs <horz> <vert> <infile> <folder>
//
// Converts every complete frame of infile with the scalar references and
// compares each, byte for byte, with <folder>/testNNNN.yuv; the file after
// the last frame must not exist. Prints one line; exits 0 when all match,
// 1 at the first mismatch or missing file.
#include "convert/chroma_upsample.h"
#include "driver/frame_buffers.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "driver/output_name.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: check_outputs <horz> <vert> <infile> <folder>\n", stderr);
        return 2;
    }
    if (!init_clip()) {
        std::fputs("check_outputs: cannot allocate the filter's table\n", stderr);
        return 2;
    }
    const int horz = std::atoi(argv[1]), vert = std::atoi(argv[2]);
    if (!picture_size_ok(horz, vert)) {
        std::fputs("check_outputs: bad size\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[3], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "check_outputs: cannot open <%s>\n", argv[3]);
        return 2;
    }
    const std::filesystem::path folder = argv[4];
    std::vector<uint8_t> frame(frame_bytes_for(horz, vert)), cb(chroma422_bytes_for(horz, vert)), cr(cb.size());
    std::vector<uint8_t> want(uyvy_bytes_for(horz, vert)), got(want.size() + 1);
    int k = 0;
    char name[output_name_bytes];
    for (;; ++k) {
        output_name(name, k);
        if (std::fread(frame.data(), 1, frame.size(), in) != frame.size())
            break;
        convert_frame_by(upsample_chroma_c, pack_uyvy_c, frame.data(), cb.data(), cr.data(), want.data(), horz, vert);
        std::FILE* out = std::fopen((folder / name).c_str(), "rb");
        const size_t n = out != nullptr ? std::fread(got.data(), 1, got.size(), out) : 0;
        if (out != nullptr)
            std::fclose(out);
        if (n != want.size() || !std::equal(want.begin(), want.end(), got.begin())) {
            std::printf("MISMATCH: %s is not the reference conversion of frame %d\n", name, k);
            return 1;
        }
    }
    std::fclose(in);
    if (std::filesystem::exists(folder / name)) {
        std::printf("MISMATCH: %s exists, past the %d frames of the input\n", name, k);
        return 1;
    }
    std::printf("%d files, byte-exact against the reference\n", k);
    return 0;
}
