/*
 * What a run's output names must not lead to: its input, and the files of
 * the frames it has written, test0000.yuv up to the name before the
 * current one.
 *
 * note_frame(run, file) counts a complete frame; file is its file's stat,
 * taken after the frame was written (a FIFO's or a device's is not kept).
 * earlier_frame(st, run) tells whether the regular file st is the file of
 * one of the run's earlier frames, which an earlier name still leads to:
 * exactly, with memory fixed, and for every file an earlier run left at a
 * cost that does not grow with the frames.
 *
 * A file this run wrote a frame into changed at or after the first change
 * the run made on that filesystem, by that filesystem's own clock, which
 * also stands for a server's clock across a network. A file that changed
 * before, as every file an earlier run left has, cannot be one, and
 * neither can a file on a filesystem that holds none of the run's frames:
 * a rerun over an earlier run's files looks nothing up. Only a file that
 * changed since the run began there, and that a filter of its identity
 * cannot rule out, is looked up under the earlier names; run.lookups
 * counts the names looked up so far.
 *
 * Only a clock set back during the run can hide an earlier frame: a link
 * made to its file after the step back may give it a change time before
 * the run's first.
 */
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

// True when both describe the same file: inode numbers repeat across
// filesystems, so the device counts too.
inline bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two bits of 2^23 for each file: after 100,000 frames a file that is none
// of them still passes the filter only once in about 2,000.
inline constexpr int written_filter_bits = 23;

// Frames spread over more filesystems than this (through symlinks) make
// every changed file on the others a candidate.
inline constexpr int tracked_filesystems = 16;

struct FirstChange {
    dev_t device;
    struct timespec at; // the earliest change time of a frame's file there
};

struct RunFiles {
    struct stat input;
    int frames; // complete so far
    long lookups;
    int filesystems;     // entries of first_change in use
    bool untracked;      // a frame's file is on a filesystem not among them
    FirstChange first_change[tracked_filesystems];
    uint64_t written[(1 << written_filter_bits) / 64];
};

void note_frame(RunFiles& run, const struct stat* file);

bool earlier_frame(const struct stat& st, RunFiles& run);
