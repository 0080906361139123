/*
 * What the driver's tests feed the program and what they expect back,
 * written out here once and not taken from the program's own code.
 *
 * flat_chroma_frames(horz, vert, n) is n input frames, frame k of them
 * flat_chroma_frame(horz, vert, k), and flat_chroma_uyvy(horz, vert, k) is
 * the output file frame k must give. frame_name(k) is frame k's output name.
 * The message texts are the program's lines, byte for byte, with the names,
 * sizes and the system's reasons filled in.
 */
#pragma once

#include "convert/frame_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Frame k of a stream whose chroma planes are flat, so the filter leaves
// them unchanged and the expected output follows from the layout alone.
// Its luma never repeats at a power-of-two distance, so a frame written
// from the wrong offset shows.
inline Bytes flat_chroma_frame(int horz, int vert, int k)
{
    Bytes f(frame_bytes_for(horz, vert));
    for (long i = 0; i < horz * vert; ++i)
        f[i] = static_cast<uint8_t>(k * 31 + i + i / 256);
    std::fill(f.begin() + cb_offset(horz, vert), f.begin() + cr_offset(horz, vert), static_cast<uint8_t>(40 + k));
    std::fill(f.begin() + cr_offset(horz, vert), f.end(), static_cast<uint8_t>(220 - k));
    return f;
}

inline Bytes flat_chroma_frames(int horz, int vert, int n)
{
    Bytes all;
    for (int k = 0; k < n; ++k) {
        const Bytes f = flat_chroma_frame(horz, vert, k);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

inline Bytes flat_chroma_uyvy(int horz, int vert, int k)
{
    const Bytes f = flat_chroma_frame(horz, vert, k);
    Bytes out;
    for (long i = 0; i < horz * vert; i += 2)
        out.insert(out.end(), {static_cast<uint8_t>(40 + k), f[i], static_cast<uint8_t>(220 - k), f[i + 1]});
    return out;
}

inline std::string frame_name(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "test%04d.yuv", k);
    return name;
}

inline const std::string usage = "usage: morvelant <horz> <vert> <infile>\n";

inline std::string bad_size(const std::string& h, const std::string& v)
{
    return "Invalid picture size <" + h + "> <" + v +
           ">: width and height must be positive and even, with at most 2088960 luma samples\n";
}

inline std::string cannot_open_input(const std::string& name) { return "Cannot open input file <" + name + ">\n"; }
inline std::string cannot_read_input(const std::string& name, const std::string& reason)
{
    return "Cannot read input file <" + name + ">: " + reason + "\n";
}
inline std::string cannot_open_output(const std::string& name) { return "Cannot open output file <" + name + ">\n"; }
inline std::string cannot_write_output(const std::string& name, const std::string& reason)
{
    return "Cannot write output file <" + name + ">: " + reason + "\n";
}
inline std::string output_is_input(const std::string& name) { return "Output file <" + name + "> is the input file\n"; }
inline std::string output_is_earlier_frame(const std::string& name)
{
    return "Output file <" + name + "> is the file of an earlier frame\n";
}

// The system's reasons, as the C library words them.
inline const std::string no_space = "No space left on device";
inline const std::string too_large = "File too large";
inline const std::string io_error = "Input/output error";
inline const std::string broken_pipe = "Broken pipe";
inline const std::string is_a_directory = "Is a directory";
