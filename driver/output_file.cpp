#include "output_file.h"

#include "file_io.h"
#include "output_name.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Takes the file opened into out, leaving chain_end as it is.
void took(OutputFile& out, int fd, const char* frame_path, const struct stat& file)
{
    out.fd = fd;
    out.frame_path = frame_path;
    out.file = file;
}

// What one try at opening gives: done (with or without a failure), or
// again, when another run changed the name meanwhile.
struct Attempt {
    Failure failure;
    bool again;
};

constexpr Attempt done{no_failure, false};
constexpr Attempt again{no_failure, true};

Attempt refused(Failure failure) { return {failure, false}; }

// Closes fd, which a refused file leaves no use for, and gives failure back.
Attempt closed_after(Failure failure, int fd)
{
    close(fd);
    return refused(failure);
}

// How long a run waits for a frame's lock before it says so, in steps.
constexpr int quiet_lock_tries = 100;
constexpr long quiet_lock_step_ns = 10'000'000;

// Waits for the frame's lock while another run holds it, and after about
// a second says once what it waits for. A filesystem without locks
// refuses it, and the frame is written without.
void lock_frame(int fd, const char* name)
{
    for (int t = 0; t < quiet_lock_tries; ++t) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            return;
        const struct timespec step = {0, quiet_lock_step_ns};
        nanosleep(&step, nullptr);
    }
    std::fprintf(stderr, msg_waiting_for_lock, name);
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// A file that did not exist cannot be the input, and it is the frame's from
// the moment it exists: locked at once, in the same stretch. Another run
// that opened it first and holds its lock is writing a frame there; this
// run then takes its turn as with any existing file. One that took the lock
// and was done before this run's turn left a frame to replace, or removed
// its frame that failed, and this run looks again.
Attempt create_for_frame(const char* path, OutputFile& out)
{
    const SignalsBlocked blocked;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return refused({msg_open_output, errno});
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return again;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        unlink(path);
        return refused({msg_open_output, error});
    }
    if (st.st_nlink == 0) {
        close(fd);
        return again;
    }
    // A frame of the other run's that cannot be emptied is left whole.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0)
        return closed_after({msg_open_output, errno}, fd);
    frame_started(blocked, fd, path);
    took(out, fd, path, st);
    return done;
}

// Follows name's chain of symbolic links into path, up to the first path
// that names nothing. It fails when the chain is too long for the buffer
// (ENAMETOOLONG) or the system (ELOOP), or ends at something that exists
// after all (EEXIST: it appeared since the open found nothing).
Failure end_of_dangling_chain(const char* name, char (&path)[PATH_MAX])
{
    if (std::snprintf(path, sizeof path, "%s", name) >= static_cast<int>(sizeof path))
        return {msg_open_output, ENAMETOOLONG};
    char link[PATH_MAX];
    // Linux follows at most 40 links in resolving a path: 40 followed, the
    // path after the last must name nothing.
    constexpr int links_followed = 40;
    for (int hop = 0; hop <= links_followed; ++hop) {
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
        if (std::snprintf(path + folder, sizeof path - folder, "%s", link) >= static_cast<int>(sizeof path - folder))
            return {msg_open_output, ENAMETOOLONG};
    }
    return {msg_open_output, ELOOP};
}

// Only a dangling symlink exists and yet is not there. The file at the end
// of its chain is made as a new name's would be, and a failed frame removes
// that file, not the user's link.
Attempt create_at_end_of_chain(const char* name, OutputFile& out)
{
    if (const Failure followed = end_of_dangling_chain(name, out.chain_end); failed(followed))
        return followed.error == EEXIST ? again : refused(followed);
    const Attempt created = create_for_frame(out.chain_end, out);
    return created.failure.error == EEXIST ? again : created;
}

// An existing name: an earlier frame, a link, a FIFO, a device. Its open
// may wait (a FIFO waits for its reader), and so may its lock, so signals
// stay free meanwhile, and it creates nothing. Nothing is changed before
// the file is known to be neither the input nor an earlier frame's, and a
// regular file becomes the frame in progress in the same stretch as it is
// emptied. A file refused is closed and left as it was.
Attempt take_existing(const char* name, RunFiles& run, OutputFile& out)
{
    const int fd = open(name, O_WRONLY);
    if (fd < 0)
        return errno == ENOENT ? create_at_end_of_chain(name, out) : refused({msg_open_output, errno});
    struct stat st;
    if (fstat(fd, &st) != 0)
        return closed_after({msg_open_output, errno}, fd);
    if (same_file(st, run.input))
        return closed_after({msg_output_is_input, 0}, fd);
    if (!S_ISREG(st.st_mode)) {
        took(out, fd, nullptr, st);
        return done;
    }
    if (earlier_frame(st, run))
        return closed_after({msg_output_is_earlier_frame, 0}, fd);
    lock_frame(fd, name);
    struct stat now;
    const bool there = stat(name, &now) == 0;
    if (!there && errno != ENOENT)
        return closed_after({msg_open_output, errno}, fd);
    if (!there || !same_file(now, st)) {
        close(fd);
        return again;
    }
    const SignalsBlocked blocked;
    // An earlier frame that cannot be emptied is left whole.
    if (ftruncate(fd, 0) != 0)
        return closed_after({msg_open_output, errno}, fd);
    frame_started(blocked, fd, name);
    took(out, fd, name, st);
    return done;
}

// Each try again means that another run changed the name in between; one
// that never settles is refused as busy.
constexpr int tries = 100;

} // namespace

Failure open_output(const char* name, RunFiles& run, OutputFile& out)
{
    for (int t = 0; t < tries; ++t) {
        Attempt a = create_for_frame(name, out);
        if (a.failure.error == EEXIST)
            a = take_existing(name, run, out);
        if (!a.again)
            return a.failure;
    }
    return {msg_open_output, EBUSY};
}

Failure write_frame(OutputFile& out, const uint8_t* frame, long bytes)
{
    if (!write_block(out.fd, frame, bytes))
        return {msg_write_output, errno};
    // Without the write's change time, the time the file was found with
    // stands for it: no later, so the earlier-frame check only looks more.
    if (out.frame_path != nullptr) {
        struct stat written;
        if (fstat(out.fd, &written) == 0)
            out.file = written;
    }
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

// The path is removed before the close lets the lock go, so that a run
// waiting for it finds the name gone, and does not write into a file that
// is no longer there.
void discard_output(const SignalsBlocked& blocked, OutputFile& out)
{
    if (out.frame_path != nullptr) {
        // After a failed close the descriptor is gone; the path still
        // reaches what a link points to.
        if (out.fd >= 0)
            (void)!ftruncate(out.fd, 0);
        else
            (void)!truncate(out.frame_path, 0);
        unlink(out.frame_path);
    }
    if (out.fd >= 0)
        close(out.fd);
    out.fd = -1;
    frame_ended(blocked);
}
