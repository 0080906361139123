/*
 * The frame loop.
 *
 * convert_frames reads planar 4:2:0 frames of horz x vert from in_fd until
 * the input runs out and writes each complete one as a UYVY frame to
 * test0000.yuv, test0001.yuv, ... in the working directory, named by
 * output_name (output_name.h).
 * A tail shorter than a frame is dropped. It returns the exit status: 0 when
 * the input is used up, failure_status (messages.h) after printing the
 * failure's line. An output name that leads to the input or to an earlier
 * frame's file ends the run before that file changes, so no frame is lost
 * while the run goes on. Files of
 * earlier frames stay; a frame's file that could not be written completely
 * is emptied and removed, and the user's FIFO or device under its name is
 * left (output_file.h), as when a fatal signal ends the run in the middle
 * of a frame (interrupts.h). Each frame is converted by convert_frame,
 * with the kernel forms chosen for this processor (convert/dispatch.h). The
 * sizes must have passed picture_size_ok (driver/frame_buffers.h), which
 * the working buffers are sized for. infile is the input's name as given,
 * for messages. It is called once in a process.
 */
#pragma once

int convert_frames(int in_fd, const char* infile, int horz, int vert);
