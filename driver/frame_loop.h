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
 * is emptied and removed (output_file.h), as is the frame in progress when
 * a fatal signal ends the run (interrupts.h). Each frame is converted by
 * the variant that dispatched_variant gives (convert/kernels.h). The sizes
 * must have passed picture_size_ok. infile is the input's name as given,
 * for messages.
 *
 * max_luma_samples is the largest picture its working buffers hold.
 */
#pragma once

// 1920 x 1088, the largest 16:9 picture in whole 16x16 blocks.
inline constexpr long max_luma_samples = 2088960;

int convert_frames(int in_fd, const char* infile, int horz, int vert);
