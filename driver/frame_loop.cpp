#include "frame_loop.h"

#include "driver/frame_buffers.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "file_io.h"
#include "interrupts.h"
#include "messages.h"
#include "output_file.h"
#include "output_name.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Sized once for the largest picture; frames only ever overwrite them.
alignas(64) uint8_t in_frame[in_frame_capacity];
alignas(64) uint8_t cb422[chroma422_capacity];
alignas(64) uint8_t cr422[chroma422_capacity];
alignas(64) uint8_t out_frame[out_frame_capacity];
RunFiles run;
Shown name_shown;

// The failure's line on standard error, with name in place of the first %s
// and, in a line that has one, the system's reason in place of the second.
void report(const Failure& failure, const char* name)
{
    std::fprintf(stderr, failure.message, shown(name_shown, name), std::strerror(failure.error));
}

} // namespace

int convert_frames(int in_fd, const char* infile, int horz, int vert)
{
    const long frame_bytes = frame_bytes_for(horz, vert);
    const long out_bytes = uyvy_bytes_for(horz, vert);

    if (fstat(in_fd, &run.input) != 0) {
        report({msg_read_input, errno}, infile);
        return failure_status;
    }

    char out_name[output_name_bytes];
    for (;;) {
        const long got = read_block(in_fd, in_frame, frame_bytes);
        if (got < 0) {
            report({msg_read_input, errno}, infile);
            return failure_status;
        }
        if (got < frame_bytes)
            return 0;

        output_name(out_name, run.frames);
        OutputFile out;
        if (const Failure opened = open_output(out_name, run, out); failed(opened)) {
            report(opened, out_name);
            return failure_status;
        }

        convert_frame(in_frame, cb422, cr422, out_frame, horz, vert);

        const Failure written = write_frame(out, out_frame, out_bytes);
        Failure failure = written;
        {
            // The frame ends within one stretch: closed and complete, or
            // emptied and removed.
            const SignalsBlocked blocked;
            if (!failed(written))
                failure = close_output(blocked, out);
            if (failed(failure))
                discard_output(blocked, out);
        }
        if (failed(failure)) {
            report(failure, out_name);
            return failure_status;
        }
        note_frame(run, out.frame_path != nullptr ? &out.file : nullptr);
    }
}
