#include "output_file.h"

#include "file_io.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The file created at the end of a dangling symlink's chain, while it is
// the frame in progress.
char target_path[PATH_MAX];

// A file that did not exist cannot be the input, and it is the frame's from
// the moment it exists.
Failure create_for_frame(const char* path, OutputFile& out)
{
    const SignalsBlocked blocked;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return {msg_open_output, errno};
    frame_started(blocked, fd, path);
    out = {fd, path};
    return no_failure;
}

// Closes fd, which a refused file leaves no use for, and gives failure back.
Failure closed_after(Failure failure, int fd)
{
    close(fd);
    return failure;
}

// An existing file, open, made ready for the frame: nothing is changed
// before it is known not to be the input, and a regular file becomes the
// frame in progress in the same stretch as it is emptied. A file refused is
// closed and left as it was.
Failure take_existing(int fd, const char* name, const struct stat& input, OutputFile& out)
{
    const SignalsBlocked blocked;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return closed_after({msg_open_output, errno}, fd);
    if (same_file(st, input))
        return closed_after({msg_output_is_input, 0}, fd);
    if (!S_ISREG(st.st_mode)) {
        out = {fd, nullptr};
        return no_failure;
    }
    // An earlier frame that cannot be emptied is left whole.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0)
        return closed_after({msg_open_output, errno}, fd);
    frame_started(blocked, fd, name);
    out = {fd, name};
    return no_failure;
}

// Follows name's chain of symbolic links into path, up to the first path
// that names nothing. It fails when the chain is too long for the buffer
// (ENAMETOOLONG) or the system (ELOOP), or ends at something that exists
// after all (EEXIST: it appeared since the open found nothing).
Failure end_of_dangling_chain(const char* name, char (&path)[PATH_MAX])
{
    if (std::strlen(name) >= sizeof path)
        return {msg_open_output, ENAMETOOLONG};
    std::strcpy(path, name);
    char link[PATH_MAX];
    for (int hop = 0; hop < 40; ++hop) {
        const ssize_t n = readlink(path, link, sizeof link);
        if (n < 0 && errno == ENOENT)
            return no_failure;
        if (n < 0)
            return {msg_open_output, errno == EINVAL ? EEXIST : errno};
        if (n == sizeof link)
            return {msg_open_output, ENAMETOOLONG};
        link[n] = '\0';
        // A relative target is relative to the folder that holds the link.
        const char* slash = std::strrchr(path, '/');
        const size_t folder = link[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
        if (folder + static_cast<size_t>(n) >= sizeof path)
            return {msg_open_output, ENAMETOOLONG};
        std::memcpy(path + folder, link, static_cast<size_t>(n) + 1);
    }
    return {msg_open_output, ELOOP};
}

} // namespace

Failure open_output(const char* name, const struct stat& input, OutputFile& out)
{
    if (const Failure created = create_for_frame(name, out); !failed(created) || created.error != EEXIST)
        return created;

    // An existing name: an earlier frame, a link, a FIFO, a device. Its open
    // may wait (a FIFO waits for its reader), so signals stay free meanwhile,
    // and it creates nothing.
    const int fd = open(name, O_WRONLY);
    if (fd >= 0)
        return take_existing(fd, name, input, out);
    if (errno != ENOENT)
        return {msg_open_output, errno};

    // Only a dangling symlink exists and yet is not there. The file at the
    // end of its chain is made as a new name's would be, and a failed frame
    // removes that file, not the user's link.
    if (const Failure followed = end_of_dangling_chain(name, target_path); failed(followed))
        return followed;
    return create_for_frame(target_path, out);
}

Failure write_frame(const OutputFile& out, const uint8_t* frame, long bytes)
{
    if (!write_block(out.fd, frame, bytes))
        return {msg_write_output, errno};
    return no_failure;
}

Failure close_output(const SignalsBlocked& blocked, OutputFile& out)
{
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0)
        return {msg_write_output, errno};
    frame_ended(blocked);
    return no_failure;
}

void discard_output(const SignalsBlocked& blocked, OutputFile& out)
{
    if (out.fd >= 0) {
        if (out.frame_path != nullptr)
            (void)!ftruncate(out.fd, 0);
        close(out.fd);
        out.fd = -1;
    } else if (out.frame_path != nullptr) {
        // After a failed close the descriptor is gone; the path still
        // reaches what a link points to.
        (void)!truncate(out.frame_path, 0);
    }
    if (out.frame_path != nullptr)
        unlink(out.frame_path);
    frame_ended(blocked);
}
