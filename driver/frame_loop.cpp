#include "frame_loop.h"

#include "convert/frame_geometry.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"
#include "file_io.h"
#include "messages.h"
#include "output_file.h"
#include "output_name.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sized once for the largest picture; frames only ever overwrite them.
alignas(64) uint8_t in_frame[in_frame_capacity];
alignas(64) uint8_t cb422[chroma422_capacity];
alignas(64) uint8_t cr422[chroma422_capacity];
alignas(64) uint8_t out_frame[out_frame_capacity];

} // namespace

int convert_frames(int in_fd, const char* infile, int horz, int vert)
{
    const long frame_bytes = frame_bytes_for(horz, vert);
    const long out_bytes = uyvy_bytes_for(horz, vert);

    struct stat in_stat;
    if (fstat(in_fd, &in_stat) != 0) {
        std::fprintf(stderr, msg_read_input, infile);
        return -1;
    }

    char out_name[output_name_bytes];
    for (int frame_counter = 0;; ++frame_counter) {
        const long got = read_block(in_fd, in_frame, frame_bytes);
        if (got < 0) {
            std::fprintf(stderr, msg_read_input, infile);
            return -1;
        }
        if (got < frame_bytes)
            return 0;

        output_name(out_name, frame_counter);
        const OutputFile out = open_output(out_name, in_stat);
        if (out.fd < 0)
            return -1;

        convert_frame(in_frame, cb422, cr422, out_frame, horz, vert);

        if (!close_output(out, out_name, write_block(out.fd, out_frame, out_bytes)))
            return -1;
    }
}
