#include "interrupts.h"

#include <unistd.h>

namespace {

// The frame in progress, as the handler sees it: its descriptor, or -1
// between frames, and its name.
volatile sig_atomic_t frame_fd = -1;
const char* volatile frame_name = nullptr;

// The one list: every signal whose default action is to terminate, or to
// terminate with a core dump, except SIGKILL, which cannot be caught, and
// SIGPIPE and SIGXFSZ, which are write errors here.
sigset_t derive_fatal_signals()
{
    static constexpr int terminating[] = {
        SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
        SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGIO
        SIGIO,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : terminating)
        sigaddset(&set, sig);
    // Those the C library keeps for itself lie below SIGRTMIN.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

const sigset_t& fatal_signals()
{
    static const sigset_t set = derive_fatal_signals();
    return set;
}

// Async-signal-safe only. The re-raised signal stays pending while the
// handler runs, and ends the process by the default action as soon as it
// returns; a fault returns to the faulting instruction, which faults again
// under the default action.
void on_fatal_signal(int sig)
{
    const int fd = frame_fd;
    if (fd >= 0) {
        (void)!ftruncate(fd, 0);
        unlink(frame_name);
        frame_fd = -1;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void catch_fatal_signals()
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_mask = fatal_signals();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction before {};
        if (sigismember(&fatal_signals(), sig) != 1 || sigaction(sig, nullptr, &before) != 0)
            continue;
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL)
            sigaction(sig, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

sigset_t block_fatal_signals()
{
    sigset_t before;
    sigprocmask(SIG_BLOCK, &fatal_signals(), &before);
    return before;
}

void unblock_fatal_signals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void frame_started(int fd, const char* name)
{
    frame_name = name;
    frame_fd = fd;
}

void frame_ended() { frame_fd = -1; }
