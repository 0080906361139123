/*
 * The output file of the current frame, from its creation to its close, and
 * what a run that ends early leaves of it: only whole frames.
 *
 * open_output(name, input) creates name, or empties it in place as "wb"
 * would (through a symlink, keeping hard links), unless it is the input
 * file under any name. It returns the descriptor, or -1 after printing the
 * reason. From then on the frame counts as in progress: SIGINT, SIGTERM,
 * SIGHUP and SIGQUIT empty it through the descriptor, remove name, and end
 * the process by the same signal. name must stay valid until close_output.
 *
 * close_output(fd, name, written) closes the frame. With written false, or
 * when the close fails, it empties what went out through fd, removes name,
 * prints "Cannot write output file <name>" and returns false. Otherwise the
 * frame is complete and stays, whatever signal comes next.
 *
 * catch_interrupts installs the handlers for those four signals (a signal
 * that was ignored when the program started stays ignored) and ignores
 * SIGPIPE and SIGXFSZ, so that a reader gone away or a file size limit fail
 * the write instead of killing the process. A signal while no frame is in
 * progress removes nothing.
 */
#pragma once

#include <sys/stat.h>

// True when both describe the same file: inode numbers repeat across
// filesystems, so the device counts too.
inline bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void catch_interrupts();

int open_output(const char* name, const struct stat& input);

bool close_output(int fd, const char* name, bool written);
