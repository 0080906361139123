/*
 * The name of a frame's output file, in the working directory.
 *
 * output_name(name, k) writes the name of frame k (from 0) into name:
 * "test" + k in decimal, zero-padded to four digits + ".yuv". Past 9999 the
 * number simply grows, so no frame's name repeats; output_name_bytes holds
 * the name of any non-negative int.
 */
#pragma once

#include <cstdio>

inline constexpr int output_name_bytes = 32;

inline void output_name(char (&name)[output_name_bytes], int k) { std::snprintf(name, sizeof name, "test%04d.yuv", k); }
