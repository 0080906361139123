/*
 * The output file of the current frame, from its opening to its close, and
 * what a run that fails leaves of it: only whole frames.
 *
 * open_output(name, input) opens name for the frame, unless it is the input
 * file under any name. A new name is created; an existing regular file is
 * emptied in place as "wb" would (through a symlink, keeping hard links); a
 * dangling symlink gets its target created. Any of these is a regular file
 * of the program's, the frame in progress (interrupts.h) from the instant it
 * exists or is emptied: a fatal signal empties and removes it. A FIFO, a
 * device or a socket under the name, directly or through a symlink, is the
 * user's own and is written as it is, never emptied or removed. It returns
 * the descriptor and which of the two it is, or a descriptor of -1 after
 * printing the reason. name must stay valid until close_output.
 *
 * close_output(out, name, written) closes the frame. With written false, or
 * when the close fails, it empties a regular file (and what links to it)
 * and removes name, prints "Cannot write output file <name>" and returns
 * false. Otherwise the frame is complete and stays, whatever signal comes
 * next.
 */
#pragma once

#include <sys/stat.h>

// True when both describe the same file: inode numbers repeat across
// filesystems, so the device counts too.
inline bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct OutputFile {
    int fd;
    bool regular; // the program's own file, removed if the frame fails
};

OutputFile open_output(const char* name, const struct stat& input);

bool close_output(const OutputFile& out, const char* name, bool written);
