/*
 * The output file of the current frame, from its opening to its close, and
 * what a run that fails leaves of it: only whole frames.
 *
 * open_output(name, input) opens name for the frame, unless it is the input
 * file under any name. A new name is created; an existing regular file is
 * emptied in place as "wb" would (through a symlink, keeping hard links); a
 * dangling symlink gets the file at the end of its chain created, as a new
 * name would be. Each of these is the frame's file, the frame in progress
 * (interrupts.h) from the instant it exists or is emptied: a fatal signal
 * empties it and removes its path. That path is the name itself, except
 * after a dangling symlink, where it is the created file's: the link stays
 * as it was. A FIFO, a device or a socket under the name, directly or
 * through a symlink, is the user's own and is written as it is, never
 * emptied or removed. It returns the descriptor and the frame's path (null
 * for the user's own file), or a descriptor of -1 after printing the
 * reason. name must stay valid until close_output.
 *
 * close_output(out, name, written) closes the frame. With written false, or
 * when the close fails, it empties the frame's file (and what links to it)
 * and removes its path, prints "Cannot write output file <name>" and returns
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
    // What a failed frame empties and removes; null when the name is the
    // user's FIFO, device or socket, which stays as it is.
    const char* frame_path;
};

OutputFile open_output(const char* name, const struct stat& input);

bool close_output(const OutputFile& out, const char* name, bool written);
