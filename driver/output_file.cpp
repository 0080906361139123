#include "output_file.h"

#include "messages.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The frame in progress, as the signal handler sees it: its descriptor, or
// -1 between frames, and its name. Both change only while the interrupts
// are blocked, so a handler never sees one without the other.
volatile sig_atomic_t frame_fd = -1;
const char* volatile frame_name = nullptr;

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : interrupts)
        sigaddset(&set, sig);
    return set;
}

sigset_t block_interrupts()
{
    const sigset_t set = interrupt_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void restore_mask(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

// Only with the interrupts blocked.
void set_frame(int fd, const char* name)
{
    frame_name = name;
    frame_fd = fd;
}

void start_frame(int fd, const char* name)
{
    const sigset_t before = block_interrupts();
    set_frame(fd, name);
    restore_mask(before);
}

// Async-signal-safe only: the partial frame is emptied through its
// descriptor first, so a symlinked or hard-linked output keeps none of it
// under another name, then the name goes. With the default action back,
// the re-raised signal ends the process as soon as the handler returns, and
// the caller sees the signal in the status.
void on_interrupt(int sig)
{
    const int fd = frame_fd;
    if (fd >= 0) {
        (void)!ftruncate(fd, 0);
        unlink(frame_name);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void catch_interrupts()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_mask = interrupt_set();
    for (const int sig : interrupts) {
        struct sigaction before {};
        // nohup and background jobs start with some of these ignored, and
        // mean them to stay so.
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int open_output(const char* name, const struct stat& input)
{
    // A name that did not exist cannot be the input, and the new file is
    // the frame's from the moment it exists.
    const sigset_t before = block_interrupts();
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0)
        set_frame(fd, name);
    restore_mask(before);
    if (fd >= 0)
        return fd;

    // An existing name: an earlier frame, a link, a FIFO, a device. Its open
    // may wait (a FIFO waits for a reader), so signals stay free meanwhile;
    // nothing is changed before it is known not to be the input.
    fd = open(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        std::fprintf(stderr, msg_open_output, name);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        std::fprintf(stderr, msg_open_output, name);
        return -1;
    }
    if (same_file(st, input)) {
        close(fd);
        std::fprintf(stderr, msg_output_is_input, name);
        return -1;
    }
    start_frame(fd, name);
    // Devices and pipes report size 0 and are left as they are. An earlier
    // frame that cannot be emptied is left whole.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
        start_frame(-1, nullptr);
        close(fd);
        std::fprintf(stderr, msg_open_output, name);
        return -1;
    }
    return fd;
}

bool close_output(int fd, const char* name, bool written)
{
    if (!written)
        (void)!ftruncate(fd, 0);
    const sigset_t before = block_interrupts();
    const bool closed = close(fd) == 0;
    if (!closed || !written) {
        // After a failed close the descriptor is gone; the name still
        // reaches what a link points to.
        if (written)
            (void)!truncate(name, 0);
        unlink(name);
    }
    set_frame(-1, nullptr);
    restore_mask(before);
    if (closed && written)
        return true;
    std::fprintf(stderr, msg_write_output, name);
    return false;
}
