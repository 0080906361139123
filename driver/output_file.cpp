#include "output_file.h"

#include "interrupts.h"
#include "messages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr OutputFile no_output{-1, nullptr};

// The file created at the end of a dangling symlink's chain, while it is
// the frame in progress.
char target_path[PATH_MAX];

// A file that did not exist cannot be the input, and it is the frame's from
// the moment it exists. error gets open's errno.
OutputFile create_for_frame(const char* path, int& error)
{
    const SignalsBlocked blocked;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    error = errno;
    if (fd < 0)
        return no_output;
    frame_started(blocked, fd, path);
    return {fd, path};
}

// An existing file, open, made ready for the frame: nothing is changed
// before it is known not to be the input, and a regular file becomes the
// frame in progress in the same stretch as it is emptied. On failure it is
// closed, left as it was, and *refusal says why.
OutputFile take_existing(int fd, const char* name, const struct stat& input, const char** refusal)
{
    const SignalsBlocked blocked;
    struct stat st;
    *refusal = msg_open_output;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return no_output;
    }
    if (same_file(st, input)) {
        close(fd);
        *refusal = msg_output_is_input;
        return no_output;
    }
    if (!S_ISREG(st.st_mode))
        return {fd, nullptr};
    // An earlier frame that cannot be emptied is left whole.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return no_output;
    }
    frame_started(blocked, fd, name);
    return {fd, name};
}

// Follows name's chain of symbolic links into path, up to the first path
// that names nothing; false if the chain is too long for the buffer or the
// system, or ends at something that exists after all.
bool end_of_dangling_chain(const char* name, char (&path)[PATH_MAX])
{
    if (std::strlen(name) >= sizeof path)
        return false;
    std::strcpy(path, name);
    char link[PATH_MAX];
    for (int hop = 0; hop < 40; ++hop) {
        const ssize_t n = readlink(path, link, sizeof link);
        if (n < 0)
            return errno == ENOENT;
        if (n == sizeof link)
            return false;
        link[n] = '\0';
        // A relative target is relative to the folder that holds the link.
        const char* slash = std::strrchr(path, '/');
        const size_t folder = link[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
        if (folder + static_cast<size_t>(n) >= sizeof path)
            return false;
        std::memcpy(path + folder, link, static_cast<size_t>(n) + 1);
    }
    return false;
}

} // namespace

OutputFile open_output(const char* name, const struct stat& input)
{
    int error = 0;
    if (const OutputFile created = create_for_frame(name, error); created.fd >= 0 || error != EEXIST) {
        if (created.fd < 0)
            std::fprintf(stderr, msg_open_output, name);
        return created;
    }

    // An existing name: an earlier frame, a link, a FIFO, a device. Its open
    // may wait (a FIFO waits for its reader), so signals stay free meanwhile,
    // and it creates nothing.
    const int fd = open(name, O_WRONLY);
    if (fd >= 0) {
        const char* refusal = nullptr;
        const OutputFile taken = take_existing(fd, name, input, &refusal);
        if (taken.fd < 0)
            std::fprintf(stderr, refusal, name);
        return taken;
    }

    // Only a dangling symlink exists and yet is not there. The file at the
    // end of its chain is made as a new name's would be, and a failed frame
    // removes that file, not the user's link.
    if (errno == ENOENT && end_of_dangling_chain(name, target_path)) {
        if (const OutputFile created = create_for_frame(target_path, error); created.fd >= 0)
            return created;
    }
    std::fprintf(stderr, msg_open_output, name);
    return no_output;
}

bool close_output(const OutputFile& out, const char* name, bool written)
{
    bool closed = false;
    if (out.frame_path == nullptr) {
        closed = close(out.fd) == 0;
    } else {
        const SignalsBlocked blocked;
        if (!written)
            (void)!ftruncate(out.fd, 0);
        closed = close(out.fd) == 0;
        // After a failed close the descriptor is gone; the path still
        // reaches what a link points to.
        if (written && !closed)
            (void)!truncate(out.frame_path, 0);
        if (!written || !closed)
            unlink(out.frame_path);
        frame_ended(blocked);
    }
    if (closed && written)
        return true;
    std::fprintf(stderr, msg_write_output, name);
    return false;
}
