/*
 * The frame loop.
 *
 * convert_frames reads planar 4:2:0 frames of horz x vert from in_fd until
 * the input runs out and writes each complete one as a UYVY frame to
 * test0000.yuv, test0001.yuv, ... in the working directory (the number is
 * "%04d" of the frame index, so it grows past four digits after 9999).
 * A tail shorter than a frame is dropped. It returns the exit status: 0 when
 * the input is used up, -1 after printing the failure's line. Files of
 * earlier frames stay; an output file that could not be written completely
 * is emptied and removed, as is the frame in progress when an interrupt
 * caught by catch_interrupts ends the run. The sizes must have passed picture_size_ok, and init_clip must
 * have succeeded. infile is the input's name as given, for messages.
 */
#pragma once

int convert_frames(int in_fd, const char* infile, int horz, int vert);
