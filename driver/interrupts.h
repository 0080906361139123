/*
 * The signals that end a run, and what they leave of it: only whole frames.
 *
 * ignore_write_signals() ignores SIGPIPE and SIGXFSZ, before anything can
 * be written: a reader gone away or a file size limit is a failed write,
 * reported as such, and a message that cannot be written still ends the run
 * with its status.
 *
 * fatal_signals() is every signal whose default action ends the process
 * and that a process can catch, less SIGPIPE and SIGXFSZ: the interrupts
 * and terminations (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
 * SIGXCPU, ...), the faults of the program itself (SIGSEGV, SIGBUS, SIGILL,
 * SIGFPE, SIGABRT, ...), those of one processor (SIGEMT on MIPS) and the
 * real-time signals from SIGRTMIN to SIGRTMAX. The two signals below
 * SIGRTMIN that the C library keeps for its threads (32 and 33) cannot be
 * caught through it, and end a run as SIGKILL does.
 *
 * catch_fatal_signals() gives each fatal signal that is at its default
 * action a handler, run on a stack of its own so that a stack overflow gets
 * it too: if a frame is in progress, the handler empties it through its
 * descriptor (so a symlinked or hard-linked output keeps none of it under
 * another name) and removes its path; then it restores the default action
 * and raises the signal again, so the process ends by it, with 128+N as the
 * shell's status and a core dump where the default makes one. A signal that
 * is ignored (nohup) or already handled (a sanitizer's runtime) when the
 * program starts is left so.
 *
 * The rule that keeps a partial frame from ever being left: a frame starts
 * and ends only while the fatal signals are blocked. A SignalsBlocked blocks
 * them for its lifetime and restores the mask it found; frame_started and
 * frame_ended take one, so the rule is checked where they are called. Within
 * one such stretch a file is created (or an earlier frame emptied) and
 * becomes the frame in progress, or is closed (and, if the frame failed,
 * emptied and removed) and stops being it, so no signal comes between the
 * two.
 *
 * frame_started(blocked, fd, path) makes the file behind fd the frame in
 * progress; path is what the handler removes, and must stay valid until
 * frame_ended(blocked) says there is none.
 */
#pragma once

#include <signal.h>

void ignore_write_signals();

const sigset_t& fatal_signals();

void catch_fatal_signals();

class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t before;
};

void frame_started(const SignalsBlocked& blocked, int fd, const char* path);
void frame_ended(const SignalsBlocked& blocked);
