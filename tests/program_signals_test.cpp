// The program run end to end under signals: whatever signal ends a run,
// at any step of a frame's output or while the run waits, it leaves only
// whole frames, and it ends by that signal.
#include "driver/interrupts.h"
#include "program_harness.h"

#include <gtest/gtest.h>

namespace {

// The address sanitizer keeps its own handlers for the faults it reports.
bool handled_by_sanitizer(int sig)
{
#if defined(__SANITIZE_ADDRESS__)
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE;
#else
    (void)sig;
    return false;
#endif
}

// True when this system can send sig at all. Under user-mode emulation the
// last real-time signals are the emulator's own: raising one fails. Only
// those are tried; an emulator may not keep a fault pending.
bool deliverable(int sig)
{
    if (sig < SIGRTMIN)
        return true;
    sigset_t just_sig, pending;
    sigemptyset(&just_sig);
    sigaddset(&just_sig, sig);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &just_sig, &before);
    const bool raised = raise(sig) == 0 && sigpending(&pending) == 0 && sigismember(&pending, sig) == 1;
    const timespec now{};
    while (sigtimedwait(&just_sig, nullptr, &now) == sig) {
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return raised;
}

// Each fatal signal in the middle of the write of test0001.yuv: the
// finished frame stays whole, no part of the second is left, and the run
// ends by that signal. The list is the program's, which the FatalSignals
// test holds against the system's default actions.
TEST_F(Program, EveryFatalSignalLeavesOnlyWholeFrames)
{
    write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
    int tried = 0;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sigismember(&fatal_signals(), sig) != 1 || handled_by_sanitizer(sig) || !deliverable(sig))
            continue;
        ++tried;
        const std::string what = "signal " + std::to_string(sig);
        fs::remove(work / "test0000.yuv");
        const Result r = run({"16", "8", "in.yuv"}, {.fault = "write:2:" + std::to_string(sig)});
        EXPECT_EQ(r.ending, killed_by(sig)) << what;
        EXPECT_EQ(r.out + r.err, "") << what;
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0)) << what;
    }
    EXPECT_GT(tried, 0) << "no signal tried";
}

// A fault of the program's own that uses up its stack, in the middle of a
// frame's write: the handler still runs, on a stack of its own.
TEST_F(Program, AStackOverflowLeavesOnlyWholeFrames)
{
    if (handled_by_sanitizer(SIGSEGV))
        GTEST_SKIP() << "the address sanitizer reports a stack overflow itself";
    write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
    const Result r = run({"16", "8", "in.yuv"}, {.fault = "write:2:deep"});
    EXPECT_EQ(r.ending, killed_by(SIGSEGV));
    EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"});
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
}

// The three moments at which a run waits on someone else: on a FIFO input
// for its second frame, opening test0001.yuv, a FIFO that nobody reads yet,
// and blocked writing into that FIFO while the test reads it slowly. A
// signal of each kind (interrupts, a time limit, a real-time signal, a
// fault) leaves the finished frame whole and the user's FIFO in place, and
// ends the run.
TEST_F(Program, AFatalSignalWhileWaitingLeavesOnlyWholeFrames)
{
    std::vector<int> fatal = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN};
    if (deliverable(SIGRTMAX))
        fatal.push_back(SIGRTMAX);
    if (!handled_by_sanitizer(SIGSEGV))
        fatal.push_back(SIGSEGV);
    enum Moment { reading_input, opening_output, writing_output };
    struct Wait {
        Moment moment;
        const char* what;
        int horz, vert; // a frame of 352x288 fills the pipe, so its write waits
    };
    const Wait waits[] = {
        {reading_input, "reading the input", 16, 8},
        {opening_output, "opening a FIFO", 16, 8},
        {writing_output, "writing into a FIFO", 352, 288},
    };
    for (const Wait& w : waits) {
        const std::vector<std::string> args = {std::to_string(w.horz), std::to_string(w.vert), "in.yuv"};
        const fs::path fifo = work / (w.moment == reading_input ? "in.yuv" : "test0001.yuv");
        for (const int sig : fatal) {
            const std::string what = std::string(w.what) + ", signal " + std::to_string(sig);
            empty_work();
            if (w.moment != reading_input)
                write_file(work / "in.yuv", flat_chroma_frames(w.horz, w.vert, 2));
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const pid_t pid = start(args);
            ASSERT_GT(pid, 0);
            // The test's end of the FIFO, kept open until the run has ended.
            int other_end = -1;
            if (w.moment == reading_input) {
                // One frame and the first byte of the next: once that byte
                // is taken, the first frame is closed and the program waits
                // for the rest.
                other_end = open_fifo(fifo, O_WRONLY);
                ASSERT_GE(other_end, 0) << what;
                Bytes first = flat_chroma_frame(w.horz, w.vert, 0);
                first.push_back(7);
                ASSERT_EQ(write(other_end, first.data(), first.size()), static_cast<ssize_t>(first.size()));
                ASSERT_TRUE(within_patience([&] { return queued(other_end) == 0; }, "the program reading its input"))
                    << what;
            } else if (w.moment == opening_output) {
                const uintmax_t frame_bytes = flat_chroma_uyvy(w.horz, w.vert, 0).size();
                ASSERT_TRUE(within_patience(
                    [&] {
                        std::error_code no_file;
                        return fs::file_size(work / "test0000.yuv", no_file) == frame_bytes && asleep(pid);
                    },
                    "the program opening test0001.yuv"))
                    << what;
            } else {
                other_end = open_fifo(fifo, O_RDONLY);
                ASSERT_GE(other_end, 0) << what;
                char some[1000];
                ASSERT_GT(read_fifo(other_end, some, sizeof some), 0) << what;
            }
            kill(pid, sig);
            const Result r = finish(pid);
            if (other_end >= 0)
                close(other_end);
            EXPECT_EQ(r.ending, killed_by(sig)) << what;
            EXPECT_EQ(r.out + r.err, "") << what;
            EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(w.horz, w.vert, 0)) << what;
            EXPECT_TRUE(fs::is_fifo(fifo)) << what;
            if (w.moment == reading_input)
                EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << what;
            else
                EXPECT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"})) << what;
        }
    }
}

// A signal or a failure at each step of a frame's output, the new name's
// (create, lock, fstat, write, close) and the rerun's, where test0000.yuv
// holds a frame of an earlier run (the create that finds it, its open,
// fstat, lock, ftruncate, write, close). Until the earlier frame is emptied
// it stays as it was; from then on until the new frame's close, a signal or
// a failure leaves nothing under the name; after the close the new frame
// stays whole. A filesystem that refuses the lock gets the frame written
// without.
TEST_F(Program, EveryStepOfAFrameIsGuarded)
{
    enum Left { nothing, earlier_frame, new_frame };
    struct Case {
        bool rerun;
        std::string fault;
        Left left;
        Ending ending;
        std::string err;
    };
    const std::string term = std::to_string(SIGTERM);
    // The program's first open is the input's, its first fstat the input's;
    // the second open is the create.
    const std::string cannot_write = cannot_write_output("test0000.yuv", io_error);
    const std::string cannot_open = cannot_open_output("test0000.yuv");
    const Case cases[] = {
        {false, "create:1:" + term, nothing, killed_by(SIGTERM), ""},
        {false, "flock:1:" + term, nothing, killed_by(SIGTERM), ""},
        {false, "fstat:2:" + term, nothing, killed_by(SIGTERM), ""},
        {false, "write:1:" + term, nothing, killed_by(SIGTERM), ""},
        {false, "close:1:" + term, new_frame, killed_by(SIGTERM), ""},
        {false, "open:2:eio", nothing, exited(255), cannot_open},
        {false, "flock:1:eio", new_frame, exited(0), ""},
        {false, "fstat:2:eio", nothing, exited(255), cannot_open},
        {false, "write:1:eio", nothing, exited(255), cannot_write},
        {false, "close:1:eio", nothing, exited(255), cannot_write},
        {true, "open:2:" + term, earlier_frame, killed_by(SIGTERM), ""},
        {true, "open:3:" + term, earlier_frame, killed_by(SIGTERM), ""},
        {true, "fstat:2:" + term, earlier_frame, killed_by(SIGTERM), ""},
        {true, "flock:1:" + term, earlier_frame, killed_by(SIGTERM), ""},
        {true, "ftruncate:1:" + term, nothing, killed_by(SIGTERM), ""},
        {true, "write:1:" + term, nothing, killed_by(SIGTERM), ""},
        {true, "close:1:" + term, new_frame, killed_by(SIGTERM), ""},
        {true, "open:3:eio", earlier_frame, exited(255), cannot_open},
        {true, "fstat:2:eio", earlier_frame, exited(255), cannot_open},
        {true, "flock:1:eio", new_frame, exited(0), ""},
        {true, "ftruncate:1:eio", earlier_frame, exited(255), cannot_open},
        {true, "write:1:eio", nothing, exited(255), cannot_write},
        {true, "close:1:eio", nothing, exited(255), cannot_write},
    };
    const Bytes earlier(1000, 1);
    for (const Case& c : cases) {
        const std::string what = c.fault + (c.rerun ? ", rerun" : ", new name");
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
        if (c.rerun)
            write_file(work / "test0000.yuv", earlier);
        const Result r = run({"16", "8", "in.yuv"}, {.fault = c.fault});
        EXPECT_EQ(r.ending, c.ending) << what;
        EXPECT_EQ(r.err, c.err) << what;
        if (c.left == nothing) {
            EXPECT_TRUE(outputs().empty()) << what;
            continue;
        }
        // A run that goes on writes the second frame too.
        std::vector<std::string> left = {"test0000.yuv"};
        if (c.ending == exited(0))
            left.push_back("test0001.yuv");
        EXPECT_EQ(outputs(), left) << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), c.left == new_frame ? flat_chroma_uyvy(16, 8, 0) : earlier) << what;
    }
}

// A fatal signal that whoever started the run left blocked and pending, or
// ignored (nohup), stays so: the run finishes. Under nohup a hangup in the
// middle of a write changes nothing, and the short write it makes is
// carried on from where it stopped.
TEST_F(Program, ASignalBlockedOrIgnoredAtStartStaysSo)
{
    struct Case {
        const char* what;
        Launch how;
    };
    const Case cases[] = {
        {"blocked and pending", {.pending = SIGTERM}},
        {"ignored", {.fault = "write:2:" + std::to_string(SIGHUP), .ignored = SIGHUP}},
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
        const Result r = run({"16", "8", "in.yuv"}, c.how);
        EXPECT_EQ(r.ending, exited(0)) << c.what;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        ASSERT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"})) << c.what;
        EXPECT_EQ(read_file(work / "test0001.yuv"), flat_chroma_uyvy(16, 8, 1)) << c.what;
    }
}

// Ctrl-Z and fg while the program writes into a pipe: the stop cuts the
// write short, and the reader still gets exactly the frame.
TEST_F(Program, AStoppedAndContinuedWriteDeliversExactlyTheFrame)
{
    write_file(work / "in.yuv", flat_chroma_frame(352, 288, 0));
    ASSERT_EQ(mkfifo((work / "test0000.yuv").c_str(), 0600), 0);
    const pid_t pid = start({"352", "288", "in.yuv"});
    ASSERT_GT(pid, 0);
    const int reader = open_fifo(work / "test0000.yuv", O_RDONLY);
    ASSERT_GE(reader, 0);
    // Bytes in the pipe: the program is inside its one write of the frame,
    // which waits for the reader once the pipe is full.
    ASSERT_TRUE(within_patience([&] { return queued(reader) >= 4096; }, "the program filling the pipe"));
    kill(pid, SIGSTOP);
    ASSERT_TRUE(stops(pid));
    kill(pid, SIGCONT);
    Bytes got;
    char chunk[4096];
    for (ssize_t n; (n = read_fifo(reader, chunk, sizeof chunk)) > 0;)
        got.insert(got.end(), chunk, chunk + n);
    close(reader);
    const Result r = finish(pid);
    EXPECT_EQ(r.ending, exited(0)) << r.err;
    EXPECT_EQ(got, flat_chroma_uyvy(352, 288, 0));
}

} // namespace
