/*
 * The output file of the current frame, from its opening to its close, and
 * what a frame that fails leaves of it: nothing. Each step that can fail
 * gives back a Failure (messages.h) and prints nothing.
 *
 * open_output(name, run, out) opens name for the frame into out, name being
 * the output name of frame run.frames. A new name is created; an existing
 * regular file is emptied in place as "wb" would (through a symlink,
 * keeping hard links); a dangling symlink gets the file at the end of its
 * chain created, as a new name would be. Each of these is the frame's file,
 * the frame in progress (interrupts.h) from the instant it exists or is
 * emptied: a fatal signal empties it and removes its path. That path is the
 * name itself, except after a dangling symlink, where it is the created
 * file's, kept in out.chain_end: the link stays as it was. A FIFO, a device or a socket under the
 * name, directly or through a symlink, is the user's own and is written as
 * it is, never locked, emptied or removed.
 *
 * Two runs in one folder may take the same name at once. The frame's file
 * is locked with flock(2) before it is emptied or becomes the frame in
 * progress, and stays locked until its close, so the runs take turns and
 * the file ends up holding one whole frame, the last one's. A run waits for
 * the lock with the fatal signals free, prints msg_waiting_for_lock once
 * after about a second of it, and looks again when the file it waited for
 * has left the name meanwhile (the other run's frame failed).
 * Where the filesystem has no locks, the frame is written without.
 *
 * A failure of open_output is msg_output_is_input when name leads to the
 * input, msg_output_is_earlier_frame when it leads to an earlier frame's
 * file, or msg_open_output with the errno of the call that failed; nothing
 * under the name has changed then. name must stay valid until the frame
 * ends.
 *
 * write_frame(out, frame, bytes) writes the frame in one block write, and
 * then takes out.file again, with the change time that the write gave it
 * (note_frame in earlier_frames.h keeps it); a failure is msg_write_output
 * with the errno of the write that failed.
 *
 * close_output(blocked, out) closes out's descriptor, which is gone
 * afterwards whatever the close gives (out.fd becomes -1), and with it the
 * lock. When the close succeeds, the frame is complete: it stops being the
 * frame in progress and stays, whatever signal comes next. A failure is
 * msg_write_output with close's errno, and the frame is still in progress,
 * for discard_output.
 *
 * discard_output(blocked, out) ends a frame whose write or close failed: it
 * empties the frame's file (through the descriptor while it is open, else
 * through its path), so that what a link points to is emptied too, closes
 * the descriptor if it is open, removes the path, and the frame stops being
 * in progress. In a folder that forbids removal the emptied file stays,
 * empty. The user's FIFO, device or socket is only closed.
 *
 * The close and the discard of one frame take the same SignalsBlocked, so
 * that no signal comes between them and finds a closed frame in progress.
 */
#pragma once

#include "earlier_frames.h"
#include "interrupts.h"
#include "messages.h"

#include <climits>
#include <cstdint>
#include <sys/stat.h>

struct OutputFile {
    int fd = -1; // -1 once closed
    // What a failed frame empties and removes; null when the name is the
    // user's FIFO, device or socket, which stays as it is.
    const char* frame_path = nullptr;
    struct stat file = {}; // the file opened, or as the write left it
    // The file made at the end of a dangling symlink's chain, which
    // frame_path then points to. Left unset, not cleared on every frame:
    // the chain's walk writes it before anything reads it.
    char chain_end[PATH_MAX];
};

Failure open_output(const char* name, RunFiles& run, OutputFile& out);

Failure write_frame(OutputFile& out, const uint8_t* frame, long bytes);

Failure close_output(const SignalsBlocked& blocked, OutputFile& out);

void discard_output(const SignalsBlocked& blocked, OutputFile& out);
