/*
 * fork() for a test whose child must be seen to run.
 *
 * Under user-mode emulation (qemu-user 7.2), on a loaded host, a forked
 * child can spin inside the emulator before it runs an instruction of its
 * own, and never end. watched_fork() returns the child's pid only once the
 * child has shown that it runs: by exec or exit, which close the write end
 * of a close-on-exec pipe, or by a byte written into it with
 * show_running(). A child that shows nothing within patience is
 * stopped; if it still has shown nothing, it never got past the fork and
 * is killed and forked again, at most fork_attempts times in all, each
 * retry noted on standard error. After that the test fails and the result
 * is -1. In the child the result is 0, and *running (when given) is the
 * pipe's write end for show_running(); a child that neither execs nor
 * exits must call it.
 */
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

inline constexpr auto fork_patience = std::chrono::seconds(10);
inline constexpr int fork_attempts = 3;

inline void show_running(int running)
{
    const char byte = 'r';
    if (write(running, &byte, 1) != 1)
        _exit(126);
}

// True when the pipe's read end has a byte or has lost its last writer.
inline bool shown(int seen, int wait_ms)
{
    pollfd ready{seen, POLLIN, 0};
    int n;
    while ((n = poll(&ready, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

inline pid_t watched_fork(int* running = nullptr, std::chrono::milliseconds patience = fork_patience)
{
    for (int attempt = 1; attempt <= fork_attempts; ++attempt) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe to watch a child by";
            return -1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            if (running != nullptr)
                *running = ends[1];
            return 0;
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            ADD_FAILURE() << "fork failed";
            return -1;
        }
        bool ran = shown(ends[0], static_cast<int>(patience.count()));
        if (!ran) {
            // A stopped child cannot exec or write: what the pipe shows now
            // is all it will have done. An ended child stays for its caller
            // to wait for; the stop is taken here, so the caller never sees
            // it.
            siginfo_t state{};
            kill(pid, SIGSTOP);
            waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WSTOPPED | WNOWAIT);
            const bool stopped = state.si_code == CLD_STOPPED;
            if (stopped) {
                siginfo_t taken{};
                waitid(P_PID, static_cast<id_t>(pid), &taken, WSTOPPED);
            }
            ran = shown(ends[0], 0);
            if (ran && stopped)
                kill(pid, SIGCONT);
            if (!ran) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                std::cerr << "a forked child did not run within " << patience.count() << " ms (attempt " << attempt
                          << " of " << fork_attempts << ")\n";
            }
        }
        close(ends[0]);
        if (ran)
            return pid;
    }
    ADD_FAILURE() << "no forked child ran in " << fork_attempts << " attempts";
    return -1;
}
