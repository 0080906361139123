#include "interrupts.h"

#include <unistd.h>

namespace {

// The frame in progress, as the handler sees it: its descriptor, or -1
// between frames, and its path.
volatile sig_atomic_t frame_fd = -1;
const char* volatile frame_path = nullptr;

// Room for the handler when the program's own stack is used up. The
// kernel's signal frame holds the processor's vector state, which on
// AArch64 with the largest scalable vectors and matrix tiles takes about
// 75 KiB; the handler itself needs little. Pages never touched cost no
// memory.
alignas(16) char handler_stack[256 * 1024];

// Every signal from 1 to SIGRTMAX, less those whose default action leaves
// the process running (it ignores them, stops or continues), which every
// Linux names alike, and less the three that are not caught. So a signal
// that only some processors have, SIGEMT on MIPS or SIGSTKFLT, is caught
// where it exists without being named. sigaddset refuses the C library's
// own signals (32 and 33 with glibc), which no set of the program can hold.
sigset_t derive_fatal_signals()
{
    static constexpr int leave_running[] = {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH};
    // SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are failed writes.
    static constexpr int not_caught[] = {SIGKILL, SIGPIPE, SIGXFSZ};
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    for (const int sig : leave_running)
        sigdelset(&set, sig);
    for (const int sig : not_caught)
        sigdelset(&set, sig);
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
        unlink(frame_path);
        frame_fd = -1;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The handler's own stack, unless one is in place already (a sanitizer's).
void give_handler_a_stack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    stack_t own{};
    own.ss_sp = handler_stack;
    own.ss_size = sizeof handler_stack;
    sigaltstack(&own, nullptr);
}

} // namespace

void ignore_write_signals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

const sigset_t& fatal_signals()
{
    static const sigset_t set = derive_fatal_signals();
    return set;
}

void catch_fatal_signals()
{
    give_handler_a_stack();
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_mask = fatal_signals();
    action.sa_flags = SA_ONSTACK;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sigismember(&fatal_signals(), sig) != 1 || sigaction(sig, nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
            sigaction(sig, &action, nullptr);
    }
}

SignalsBlocked::SignalsBlocked() { sigprocmask(SIG_BLOCK, &fatal_signals(), &before); }

SignalsBlocked::~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }

void frame_started(const SignalsBlocked&, int fd, const char* path)
{
    frame_path = path;
    frame_fd = fd;
}

void frame_ended(const SignalsBlocked&) { frame_fd = -1; }
