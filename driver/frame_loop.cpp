#include "frame_loop.h"

#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "messages.h"

#include <cerrno>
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

// Reads until n bytes arrived, the input ended, or it failed (-1). A pipe or
// a slow device may hand over a frame in several pieces.
long read_block(int fd, uint8_t* buf, long n)
{
    long got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, static_cast<size_t>(n - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += r;
    }
    return got;
}

bool write_block(int fd, const uint8_t* buf, long n)
{
    long put = 0;
    while (put < n) {
        const ssize_t w = write(fd, buf + put, static_cast<size_t>(n - put));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        put += w;
    }
    return true;
}

bool same_file(const char* name, const struct stat& other)
{
    struct stat st;
    return stat(name, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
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

        if (same_file(out_name, in_stat)) {
            std::fprintf(stderr, msg_output_is_input, out_name);
            return -1;
        }
        const int out_fd = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out_fd < 0) {
            std::fprintf(stderr, msg_open_output, out_name);
            return -1;
        }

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
