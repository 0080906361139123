/*
 * Every line the program prints. Each is printf-style: %s stands for a file
 * name or a size argument exactly as given. All go to standard error except
 * clip_failed, which goes to standard output. Every one of them ends the run
 * with exit status -1.
 */
#pragma once

#include "convert/frame_geometry.h"

#include <string_view>

inline constexpr const char* msg_usage = "usage: morvelant <horz> <vert> <infile>\n";
inline constexpr const char* msg_clip_failed = "Clip[] malloc failed\n";
inline constexpr const char* msg_open_input = "Cannot open input file <%s>\n";
inline constexpr const char* msg_read_input = "Cannot read input file <%s>\n";
inline constexpr const char* msg_bad_size =
    "Invalid picture size <%s> <%s>: width and height must be positive and even, with at most 2088960 luma samples\n";
inline constexpr const char* msg_open_output = "Cannot open output file <%s>\n";
inline constexpr const char* msg_write_output = "Cannot write output file <%s>\n";
inline constexpr const char* msg_output_is_input = "Output file <%s> is the input file\n";

// The decimal number that follows marker in text, or -1 if there is none.
constexpr long number_after(std::string_view text, std::string_view marker)
{
    const size_t at = text.find(marker);
    if (at == std::string_view::npos || at + marker.size() >= text.size())
        return -1;
    long n = -1;
    for (size_t i = at + marker.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = (n < 0 ? 0 : n * 10) + (text[i] - '0');
    return n;
}

// The refusal names the limit the size check applies.
static_assert(number_after(msg_bad_size, "at most ") == max_luma_samples);
