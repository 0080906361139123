/*
 * The signals that end a run, and what they leave of it: only whole frames.
 *
 * The fatal signals are every signal whose default action ends the process
 * and that a process can catch: the interrupts and terminations (SIGINT,
 * SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, ...), the faults of
 * the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, ...) and the
 * real-time signals. SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are not
 * among them, since a reader gone away or a file size limit is a failed
 * write, reported as such.
 *
 * catch_fatal_signals() gives each fatal signal that is at its default
 * action a handler: if a frame is in progress, the handler empties it
 * through its descriptor (so a symlinked or hard-linked output keeps none of
 * it under another name) and removes its name; then it restores the default
 * action and raises the signal again, so the process ends by it, with 128+N
 * as the shell's status and a core dump where the default makes one. A
 * signal that is ignored (nohup) or already handled (a sanitizer's runtime)
 * when the program starts is left so. It also ignores SIGPIPE and SIGXFSZ.
 *
 * block_fatal_signals() blocks them all and returns the mask before, for
 * unblock_fatal_signals(). frame_started(fd, name) makes the file behind fd,
 * named name, the frame in progress; frame_ended() says there is none.
 * Both only with the fatal signals blocked, so that a handler never sees a
 * descriptor without its name, and so that between the creation (or the
 * emptying) of a frame's file and its start, or between its close and its
 * end, there is no moment at which a signal leaves it behind. name must stay
 * valid until frame_ended.
 */
#pragma once

#include <signal.h>

void catch_fatal_signals();

sigset_t block_fatal_signals();
void unblock_fatal_signals(const sigset_t& before);

void frame_started(int fd, const char* name);
void frame_ended();
