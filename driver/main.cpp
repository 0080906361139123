#include "args.h"
#include "convert/chroma_upsample.h"
#include "driver/frame_buffers.h"
#include "frame_loop.h"
#include "interrupts.h"
#include "messages.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A size argument and the input's name, as a message shows them.
Shown first_shown, second_shown;

} // namespace

int main(int argc, char** argv)
{
    // First of all, so that even the usage line, written into a pipe whose
    // reader has gone, ends the run with -1 and not by SIGPIPE.
    ignore_write_signals();
    if (argc != 4) {
        std::fputs(msg_usage, stderr);
        return failure_status;
    }
    // The table comes before the input, so that a run that cannot allocate
    // it reports that and opens neither the input nor an output.
    if (!init_clip()) {
        std::fputs(msg_clip_failed, stdout);
        return failure_status;
    }

    const char* infile = argv[3];
    const int in_fd = open(infile, O_RDONLY);
    if (in_fd < 0) {
        std::fprintf(stderr, msg_open_input, shown(first_shown, infile));
        return failure_status;
    }

    // Sizes are read only after the input opened, so a missing input is
    // reported whatever the sizes say.
    int horz = 0;
    int vert = 0;
    if (!parse_size(argv[1], &horz) || !parse_size(argv[2], &vert) || !picture_size_ok(horz, vert)) {
        std::fprintf(stderr, msg_bad_size, shown(first_shown, argv[1]), shown(second_shown, argv[2]), max_luma_samples);
        return failure_status;
    }

    catch_fatal_signals();

    const int status = convert_frames(in_fd, infile, horz, vert);
    close(in_fd);
    return status;
}
