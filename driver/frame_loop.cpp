#include "frame_loop.h"

#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "file_io.h"
#include "messages.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sized once for the largest picture; frames only ever overwrite them.
alignas(64) uint8_t in_frame[0x3FC000];
alignas(64) uint8_t cb422[0x1FE000];
alignas(64) uint8_t cr422[0x1FE000];
alignas(64) uint8_t out_frame[0x3FC000];

static_assert(sizeof in_frame >= frame_bytes_for(1920, 1088));
static_assert(sizeof cb422 >= chroma422_bytes_for(1920, 1088));
static_assert(sizeof out_frame >= uyvy_bytes_for(1920, 1088));

// Opens out_name for writing, creating it or emptying it as "wb" would, but
// only after making sure it is not the input itself under another name:
// returns the descriptor, or -1 after printing why not. The check costs one
// fstat of the open file, so no extra path lookup per frame.
int open_output(const char* out_name, const struct stat& input)
{
    const int fd = open(out_name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        std::fprintf(stderr, msg_open_output, out_name);
        return -1;
    }
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
        close(fd);
        std::fprintf(stderr, msg_output_is_input, out_name);
        return -1;
    }
    // Devices and pipes report size 0 and are left as they are.
    if (!known || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        std::fprintf(stderr, msg_open_output, out_name);
        return -1;
    }
    return fd;
}

} // namespace

int convert_frames(int in_fd, const char* infile, int horz, int vert)
{
    const long frame_bytes = frame_bytes_for(horz, vert);
    const long out_bytes = uyvy_bytes_for(horz, vert);
    const uint8_t* const first_chroma = in_frame + cb_offset(horz, vert);
    const uint8_t* const second_chroma = in_frame + cr_offset(horz, vert);

    struct stat in_stat;
    if (fstat(in_fd, &in_stat) != 0) {
        std::fprintf(stderr, msg_read_input, infile);
        return -1;
    }

    char out_name[32];
    int frame_counter = 0;
    std::snprintf(out_name, sizeof out_name, "test%04d.yuv", frame_counter);

    for (;;) {
        const long got = read_block(in_fd, in_frame, frame_bytes);
        if (got < 0) {
            std::fprintf(stderr, msg_read_input, infile);
            return -1;
        }
        if (got < frame_bytes)
            break;

        const int out_fd = open_output(out_name, in_stat);
        if (out_fd < 0)
            return -1;

        upsample_chroma(first_chroma, cb422, horz, vert);
        upsample_chroma(second_chroma, cr422, horz, vert);
        pack_uyvy(in_frame, cb422, cr422, out_frame, horz, vert);

        const bool written = write_block(out_fd, out_frame, out_bytes);
        if (close(out_fd) != 0 || !written) {
            unlink(out_name);
            std::fprintf(stderr, msg_write_output, out_name);
            return -1;
        }

        ++frame_counter;
        std::snprintf(out_name, sizeof out_name, "test%04d.yuv", frame_counter);
    }
    return 0;
}
