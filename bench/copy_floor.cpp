// copy_floor <horz> <vert> <infile>
//
// The floor of this program's own I/O pattern: per frame one block read of
// the input, a create or truncate of testNNNN.yuv, one block write of
// 2 * horz * vert bytes and a close, as the converter makes them, with no
// conversion and no output check. The converter cannot beat it while it
// keeps that pattern; a design with other I/O (fewer files, mapped memory,
// asynchronous writes) has another floor.
#include "driver/frame_buffers.h"
#include "convert/frame_layout.h"
#include "driver/file_io.h"
#include "driver/output_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As large as the converter's own buffers.
alignas(64) uint8_t in_frame[in_frame_capacity];
alignas(64) uint8_t out_frame[out_frame_capacity];

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: copy_floor <horz> <vert> <infile>\n", stderr);
        return 2;
    }
    const long horz = std::atol(argv[1]), vert = std::atol(argv[2]);
    if (!picture_size_ok(horz, vert)) {
        std::fputs("copy_floor: bad size\n", stderr);
        return 2;
    }
    const int in = open(argv[3], O_RDONLY);
    if (in < 0) {
        std::fprintf(stderr, "copy_floor: cannot open <%s>\n", argv[3]);
        return 2;
    }
    const long frame_bytes = frame_bytes_for(horz, vert), out_bytes = uyvy_bytes_for(horz, vert);
    // Only what a frame writes, as the converter touches only what it needs.
    std::memset(out_frame, 0x80, out_bytes);
    char name[output_name_bytes];
    for (int frame = 0;; ++frame) {
        const long got = read_block(in, in_frame, frame_bytes);
        if (got < 0) {
            std::fputs("copy_floor: read failed\n", stderr);
            return 2;
        }
        if (got < frame_bytes)
            break;
        output_name(name, frame);
        const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const bool written = out >= 0 && write_block(out, out_frame, out_bytes);
        if (out < 0 || close(out) != 0 || !written) {
            std::fprintf(stderr, "copy_floor: cannot write <%s>\n", name);
            return 2;
        }
    }
    close(in);
    return 0;
}
