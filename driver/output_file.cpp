#include "output_file.h"

#include "interrupts.h"
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr OutputFile no_output{-1, false};

// An open name made ready for the frame, with the fatal signals blocked:
// nothing is changed before it is known not to be the input, and a regular
// file becomes the frame in progress in the same breath as it is emptied.
OutputFile take_for_frame(int fd, const char* name, const struct stat& input)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        std::fprintf(stderr, msg_open_output, name);
        return no_output;
    }
    if (same_file(st, input)) {
        close(fd);
        std::fprintf(stderr, msg_output_is_input, name);
        return no_output;
    }
    if (!S_ISREG(st.st_mode))
        return {fd, false};
    // An earlier frame that cannot be emptied is left whole.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        std::fprintf(stderr, msg_open_output, name);
        return no_output;
    }
    frame_started(fd, name);
    return {fd, true};
}

} // namespace

OutputFile open_output(const char* name, const struct stat& input)
{
    // A name that did not exist cannot be the input, and the new file is
    // the frame's from the moment it exists.
    sigset_t before = block_fatal_signals();
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        frame_started(fd, name);
        unblock_fatal_signals(before);
        return {fd, true};
    }
    if (errno == EEXIST) {
        // An existing name: an earlier frame, a link, a FIFO, a device. Its
        // open may wait (a FIFO waits for its reader), so signals stay free
        // meanwhile, and it creates nothing.
        unblock_fatal_signals(before);
        fd = open(name, O_WRONLY);
        const int error = errno;
        before = block_fatal_signals();
        // Only a dangling symlink exists and yet is not there: its target
        // is created now, with the signals blocked until it is the frame.
        if (fd < 0 && error == ENOENT)
            fd = open(name, O_WRONLY | O_CREAT, 0666);
    }
    const OutputFile out = fd >= 0 ? take_for_frame(fd, name, input) : no_output;
    unblock_fatal_signals(before);
    if (fd < 0)
        std::fprintf(stderr, msg_open_output, name);
    return out;
}

bool close_output(const OutputFile& out, const char* name, bool written)
{
    const sigset_t before = block_fatal_signals();
    if (!written && out.regular)
        (void)!ftruncate(out.fd, 0);
    const bool closed = close(out.fd) == 0;
    if (out.regular) {
        if (!closed || !written) {
            // After a failed close the descriptor is gone; the name still
            // reaches what a link points to.
            if (written)
                (void)!truncate(name, 0);
            unlink(name);
        }
        frame_ended();
    }
    unblock_fatal_signals(before);
    if (closed && written)
        return true;
    std::fprintf(stderr, msg_write_output, name);
    return false;
}
