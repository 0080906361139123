/*
 * Every line the program prints, the status it ends with after one, and
 * what a step that fails gives back so that its line can be printed.
 *
 * Each line is printf-style: the first %s stands for a file name or a size
 * argument as shown(buffer, text) shows it, and the %ld of msg_bad_size for
 * max_luma_samples (driver/frame_buffers.h). A line whose failure is a
 * system call's has a second %s at its end for the system's reason, the
 * text of strerror(error), as in "Cannot write output file <test0001.yuv>:
 * No space left on device"; the usage line, the table's, and the two
 * "Cannot open" lines keep their fixed texts. All go to standard error
 * except msg_clip_failed, which goes to standard output. Every one of them
 * but msg_waiting_for_lock ends the run with failure_status; that one says
 * that the run waits for another process to let go of a frame's file, and
 * the run goes on.
 *
 * shown(buffer, text) gives text as a message shows it, on one line
 * whatever it holds: each control character (below 0x20, and 0x7f) as its
 * C escape (\n, \t, ...) or as a backslash and three octal digits (\033),
 * every other byte as it is, so that an ordinary name stays byte for byte.
 * The buffer holds any one argument that Linux passes to a program.
 *
 * A Failure is the result of a step that can fail: the line that names what
 * failed, and the errno of the system call that failed, or 0 where no call
 * did (the output is the input, or an earlier frame's file). A step that
 * succeeds gives no_failure. Steps only give failures back; main and the
 * frame loop print them.
 */
#pragma once

inline constexpr int failure_status = -1;

inline constexpr char msg_usage[] = "usage: morvelant <horz> <vert> <infile>\n";
inline constexpr char msg_clip_failed[] = "Clip[] malloc failed\n";
inline constexpr char msg_open_input[] = "Cannot open input file <%s>\n";
inline constexpr char msg_read_input[] = "Cannot read input file <%s>: %s\n";
inline constexpr char msg_bad_size[] =
    "Invalid picture size <%s> <%s>: width and height must be positive and even, with at most %ld luma samples\n";
inline constexpr char msg_open_output[] = "Cannot open output file <%s>\n";
inline constexpr char msg_write_output[] = "Cannot write output file <%s>: %s\n";
inline constexpr char msg_output_is_input[] = "Output file <%s> is the input file\n";
inline constexpr char msg_output_is_earlier_frame[] = "Output file <%s> is the file of an earlier frame\n";
inline constexpr char msg_waiting_for_lock[] = "Waiting for output file <%s>: another process holds its lock\n";

struct [[nodiscard]] Failure {
    const char* message; // null when nothing failed
    int error;
};

inline constexpr Failure no_failure{nullptr, 0};

inline bool failed(const Failure& f) { return f.message != nullptr; }

// The longest argument Linux passes, its terminator included, each byte
// of it shown in at most four.
inline constexpr long longest_argument_bytes = 32 * 4096;

struct Shown {
    char text[4 * longest_argument_bytes];
};

const char* shown(Shown& buffer, const char* text);
