/*
 * Every line the program prints, and what a step that fails gives back so
 * that its line can be printed.
 *
 * Each line is printf-style: %s stands for a file name or a size argument
 * exactly as given, and the %ld of msg_bad_size for max_luma_samples
 * (convert/frame_geometry.h). All go to standard error except
 * msg_clip_failed, which goes to standard output. Every one of them ends
 * the run with exit status -1.
 *
 * A Failure is the result of a step that can fail: the line that names what
 * failed, and the errno of the system call that failed, or 0 where no call
 * did (the output is the input). A step that succeeds gives no_failure.
 * Steps only give failures back; main and the frame loop print them.
 */
#pragma once

inline constexpr char msg_usage[] = "usage: morvelant <horz> <vert> <infile>\n";
inline constexpr char msg_clip_failed[] = "Clip[] malloc failed\n";
inline constexpr char msg_open_input[] = "Cannot open input file <%s>\n";
inline constexpr char msg_read_input[] = "Cannot read input file <%s>\n";
inline constexpr char msg_bad_size[] =
    "Invalid picture size <%s> <%s>: width and height must be positive and even, with at most %ld luma samples\n";
inline constexpr char msg_open_output[] = "Cannot open output file <%s>\n";
inline constexpr char msg_write_output[] = "Cannot write output file <%s>\n";
inline constexpr char msg_output_is_input[] = "Output file <%s> is the input file\n";

struct [[nodiscard]] Failure {
    const char* message; // null when nothing failed
    int error;
};

inline constexpr Failure no_failure{nullptr, 0};

inline bool failed(const Failure& f) { return f.message != nullptr; }
