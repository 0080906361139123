// The program run end to end: its command line, the frames it writes and
// the names it writes them under, and what a failure leaves of them.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "program_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <sys/file.h>
#include <map>
#include <random>
#include <tuple>

namespace {

TEST_F(Program, RefusesBadCommandLinesBeforeMakingAnyFile)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{}, usage},
        {{"16", "8"}, usage},
        {{"16", "8", "in.yuv", "extra"}, usage},
        {{"abc", "-3", "missing.yuv"}, cannot_open_input("missing.yuv")},
        {{"16", "8", "."}, cannot_read_input(".", is_a_directory)},
        {{"0", "8", "in.yuv"}, bad_size("0", "8")},
        {{"abc", "8", "in.yuv"}, bad_size("abc", "8")},
        {{"-16", "8", "in.yuv"}, bad_size("-16", "8")},
        {{"17", "8", "in.yuv"}, bad_size("17", "8")},
        {{"16", "7", "in.yuv"}, bad_size("16", "7")},
        {{"1922", "1088", "in.yuv"}, bad_size("1922", "1088")},
        {{"1920", "1090", "in.yuv"}, bad_size("1920", "1090")},
        {{"4294967312", "8", "in.yuv"}, bad_size("4294967312", "8")}, // 2^32 + 16
        {{"18446744073709551632", "8", "in.yuv"}, bad_size("18446744073709551632", "8")}, // 2^64 + 16
        {{"16", "-2147483648", "in.yuv"}, bad_size("16", "-2147483648")},
        // Control characters escaped, every other byte as given: one line.
        {{" 4", "3\nX", "in.yuv"}, bad_size(" 4", "3\\nX")},
        {{"16", "8", "no\nsuch\x1b\x7f\t\xc3\xbc\\"}, cannot_open_input("no\\nsuch\\033\\177\\t\xc3\xbc\\")},
        {{"16", "8", "a\rdir"}, cannot_read_input("a\\rdir", is_a_directory)},
        // Products that wrap 32 bits to a size that would pass.
        {{"65536", "65536", "in.yuv"}, bad_size("65536", "65536")},
        {{"2", "2147483646", "in.yuv"}, bad_size("2", "2147483646")},
    };
    write_file(work / "in.yuv", Bytes(4 * 192, 100));
    fs::create_directory(work / "a\rdir");
    for (const Case& c : cases) {
        const Result r = run(c.args);
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(r.ending, exited(255)) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_TRUE(outputs().empty()) << line;
    }
}

TEST_F(Program, WritesOneFilePerCompleteFrameAndDropsTheTail)
{
    // 500 bytes of 16x8: two frames of 192 and a tail of 116.
    Bytes in = flat_chroma_frames(16, 8, 2);
    in.resize(500, 9);
    write_file(work / "in.yuv", in);
    // An earlier, longer file of the first name is replaced whole.
    write_file(work / "test0000.yuv", Bytes(1000, 1));

    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.ending, exited(0));
    EXPECT_EQ(r.out + r.err, "");
    ASSERT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"}));
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
    EXPECT_EQ(read_file(work / "test0001.yuv"), flat_chroma_uyvy(16, 8, 1));
}

TEST_F(Program, AcceptsSizesAsTheDecimalConversionReadsThem)
{
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 3));
    for (const auto& [h, v] : {std::pair{" +16", "8 rows"}, {"\t16", "\n8"}, {"\v\f\r 16", "08"}}) {
        fs::remove(work / "test0000.yuv");
        const Result r = run({h, v, "in.yuv"});
        EXPECT_EQ(r.ending, exited(0)) << r.err;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 3)) << "[" << h << "] [" << v << "]";
    }
}

TEST_F(Program, EmptyInputWritesNothing)
{
    write_file(work / "in.yuv", {});
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.ending, exited(0));
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(outputs().empty());
}

TEST_F(Program, FiltersBothChromaPlanesAtTheLargestSize)
{
    ASSERT_TRUE(init_clip());
    for (const auto& [horz, vert] : {std::pair{1920, 1088}, {36, 6}}) {
        std::mt19937 rng(horz * 7 + vert);
        Bytes in(frame_bytes_for(horz, vert) * 2);
        for (uint8_t& b : in)
            b = static_cast<uint8_t>(rng());
        write_file(work / "in.yuv", in);

        ASSERT_EQ(run({std::to_string(horz), std::to_string(vert), "in.yuv"}).ending, exited(0));
        for (int k = 0; k < 2; ++k) {
            const uint8_t* frame = in.data() + k * frame_bytes_for(horz, vert);
            Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), want(uyvy_bytes_for(horz, vert));
            convert_frame_by(upsample_chroma_c, pack_uyvy_c, frame, cb.data(), cr.data(), want.data(), horz, vert);
            EXPECT_EQ(read_file(work / frame_name(k)), want) << horz << "x" << vert;
        }
    }
}

TEST_F(Program, NamesFramesPastTheFourDigitsWithoutOverwriting)
{
    // 10,001 frames of 2x2; each frame's first two luma samples hold its index.
    const int frames = 10001;
    Bytes in;
    for (int k = 0; k < frames; ++k)
        in.insert(in.end(), {static_cast<uint8_t>(k & 255), static_cast<uint8_t>(k >> 8), 0, 0, 128, 128});
    write_file(work / "in.yuv", in);

    ASSERT_EQ(run({"2", "2", "in.yuv"}).ending, exited(0));
    EXPECT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (const auto& [k, name] :
         {std::pair{0, "test0000.yuv"}, {1000, "test1000.yuv"}, {9999, "test9999.yuv"}, {10000, "test10000.yuv"}}) {
        const Bytes got = read_file(work / name);
        ASSERT_EQ(got.size(), 8u) << name;
        EXPECT_EQ(got[1] | got[3] << 8, k) << name;
    }
}

TEST_F(Program, ReadsEveryFrameFromAPipe)
{
    // Each frame is more than a pipe holds at once, so it arrives in pieces.
    const int frames = 5;
    const Bytes all = flat_chroma_frames(352, 288, frames);
    ASSERT_EQ(mkfifo((work / "in.yuv").c_str(), 0600), 0);
    std::thread feed([&] {
        const int fd = open_fifo(work / "in.yuv", O_WRONLY);
        for (size_t put = 0; fd >= 0 && put < all.size();) {
            const ssize_t n = write(fd, all.data() + put, all.size() - put);
            if (n <= 0)
                break;
            put += static_cast<size_t>(n);
        }
        if (fd >= 0)
            close(fd);
    });
    const Result r = run({"352", "288", "in.yuv"});
    feed.join();
    EXPECT_EQ(r.ending, exited(0)) << r.err;
    ASSERT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k)
        EXPECT_EQ(read_file(work / frame_name(k)), flat_chroma_uyvy(352, 288, k)) << k;
}

// An input past 2 GiB is opened and converted on every processor, 32-bit
// ones too, where off_t and the size in struct stat are then 64 bits wide.
// Sparse, it costs no disk; its frames are zeros, whose conversion is
// zeros. The run is stopped once frame 1 is written, so that it writes a
// few frames, not 2 GiB, and leaves only whole frames.
TEST_F(Program, ConvertsAnInputOverTwoGibibytes)
{
    const int horz = 1920, vert = 1088;
    const off_t size = (off_t{1} << 31) + 2 * frame_bytes_for(horz, vert);
    const int big = open((work / "big.yuv").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, size), 0);
    close(big);

    const pid_t pid = start({std::to_string(horz), std::to_string(vert), "big.yuv"});
    ASSERT_GT(pid, 0);
    // Frame 2's file is made once frame 1 is whole; a run that ends
    // before, refusing the input, is not waited for.
    siginfo_t ended{};
    const auto frame_2_or_end = [&] {
        return fs::exists(work / frame_name(2)) ||
               (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid);
    };
    ASSERT_TRUE(within_patience(frame_2_or_end, "frame 2's start", run_patience));
    kill(pid, SIGTERM);
    const Result r = finish(pid);
    EXPECT_EQ(r.ending, killed_by(SIGTERM));
    EXPECT_EQ(r.out + r.err, "");
    const std::vector<std::string> written = outputs();
    ASSERT_GE(written.size(), 2u);
    for (const std::string& name : written)
        EXPECT_EQ(read_file(work / name), Bytes(uyvy_bytes_for(horz, vert))) << name;
}

// An input dated past 2038 (as a clock set wrong dates it) is taken too:
// on a 32-bit processor time_t, and so struct stat, is then 64 bits wide.
TEST_F(Program, ConvertsAnInputDatedPast2038)
{
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    const timespec year_2040[2] = {{2208988800, 0}, {2208988800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (work / "in.yuv").c_str(), year_2040, 0), 0);
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.ending, exited(0));
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
}

TEST_F(Program, ReportsAFailedAllocationOfTheTableOnStandardOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer owns malloc";
#endif
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    const Result r = run({"16", "8", "in.yuv"}, {.preload = FAIL_CLIP_ALLOC_LIB});
    EXPECT_EQ(r.ending, exited(255));
    EXPECT_EQ(r.out, "Clip[] malloc failed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(outputs().empty());
}

// The demo's first two frames, converted: each bar, the moving square and
// the luma ramp at known pixels. Each pixel lies in a flat column of its
// colour, so the filter passes the chroma through.
TEST_F(Program, TheDemoPatternShowsItsBarsAtKnownPixels)
{
    ASSERT_EQ(run({"352", "288", "2", "pattern.yuv"}, {.program = MAKE_PATTERN_BIN}).ending, exited(0));
    ASSERT_EQ(run({"352", "288", "pattern.yuv"}).ending, exited(0));
    struct Pixel {
        int frame, row, column;
        int y, u, v;
    };
    // 75 % bars, 44 columns each; luma falls by 16 at the top and rises by
    // 15 at the bottom; the square covers columns 140 to 211, and rows 0 to
    // 71 in frame 0, 6 to 77 in frame 1.
    const Pixel known[] = {
        {0, 0, 0, 164, 128, 128},    {0, 0, 44, 146, 44, 142},    {0, 0, 88, 115, 156, 44},
        {0, 0, 132, 96, 72, 58},     {0, 0, 140, 235, 240, 16},   {0, 0, 210, 235, 240, 16},
        {0, 100, 216, 79, 184, 198}, {0, 287, 220, 80, 100, 212}, {0, 287, 264, 50, 212, 114},
        {0, 287, 350, 31, 128, 128}, {0, 0, 308, 16, 128, 128},   {0, 144, 0, 180, 128, 128},
        {1, 0, 140, 96, 72, 58},     {1, 40, 140, 235, 240, 16},
    };
    for (const Pixel& p : known) {
        const Bytes frame = read_file(work / frame_name(p.frame));
        ASSERT_EQ(frame.size(), 2u * 352 * 288);
        const uint8_t* pair = frame.data() + (p.row * 352 + p.column) * 2;
        EXPECT_EQ((std::vector<int>{pair[0], pair[1], pair[2]}), (std::vector<int>{p.u, p.y, p.v}))
            << "frame " << p.frame << ", row " << p.row << ", column " << p.column;
    }
    // Where the square leaves frame 0 and reaches in frame 1; the filter
    // blurs the chroma there, so only the luma is known.
    for (const auto& [k, row, y] : {std::tuple{0, 4, 235}, {1, 4, 96}, {0, 76, 104}, {1, 76, 235}}) {
        const Bytes frame = read_file(work / frame_name(k));
        EXPECT_EQ(frame.at((row * 352 + 140) * 2 + 1), y) << "frame " << k << ", row " << row;
    }
}

// A new frame's file, under its own name or where a dangling link points,
// is readable by all that the umask lets read it, as "wb" makes it.
TEST_F(Program, NewFramesGetTheModeTheUmaskLeaves)
{
    for (const int mask : {0, 027}) {
        empty_work();
        fs::remove(root / "elsewhere.yuv");
        write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
        fs::create_symlink(root / "elsewhere.yuv", work / "test0001.yuv");
        ASSERT_EQ(run({"16", "8", "in.yuv"}, {.umask = mask}).ending, exited(0));
        for (const fs::path& made : {work / "test0000.yuv", root / "elsewhere.yuv"}) {
            struct stat st {};
            ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(mask)) << made << ", umask " << mask;
        }
    }
}

// A folder under the name, or a dangling chain of links longer than a path
// can be: one line, and nothing made or changed.
TEST_F(Program, ReportsAnOutputThatCannotBeOpened)
{
    // Each link, short, leads through sub/.. and back: the chain's end, as
    // a path, grows past PATH_MAX within the links that a path may pass.
    std::string detour;
    for (int i = 0; i < 20; ++i)
        detour += "sub/../";
    std::vector<std::pair<std::string, std::string>> long_chain = {{"test0000.yuv", detour + "hop1"}};
    for (int hop = 1; hop < 35; ++hop)
        long_chain.push_back({"hop" + std::to_string(hop), detour + "hop" + std::to_string(hop + 1)});
    struct Case {
        const char* what;
        bool directory; // test0000.yuv is a folder
        std::vector<std::pair<std::string, std::string>> links;
    };
    const Case cases[] = {
        {"a folder", true, {}},
        {"a chain longer than PATH_MAX", false, long_chain},
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
        if (c.directory)
            fs::create_directory(work / "test0000.yuv");
        fs::create_directory(work / "sub");
        for (const auto& [name, points_to] : c.links)
            fs::create_symlink(points_to, work / name);
        const Result r = run({"16", "8", "in.yuv"});
        EXPECT_EQ(r.ending, exited(255)) << c.what;
        EXPECT_EQ(r.err, cannot_open_output("test0000.yuv")) << c.what;
        EXPECT_EQ(fs::is_directory(fs::symlink_status(work / "test0000.yuv")), c.directory) << c.what;
        for (const auto& entry : fs::recursive_directory_iterator(work))
            EXPECT_FALSE(fs::is_regular_file(entry.symlink_status()) && entry.path().filename() != "in.yuv")
                << c.what << ": " << entry.path();
    }
}

TEST_F(Program, NeverWritesOverItsOwnInput)
{
    const Bytes in = flat_chroma_frames(16, 8, 3);
    struct Case {
        std::string infile;
        std::string link; // a second name of the input, if any
        std::string err;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"test0000.yuv", "", output_is_input("test0000.yuv"), {"test0000.yuv"}},
        {"in.yuv", "test0001.yuv", output_is_input("test0001.yuv"), {"test0000.yuv", "test0001.yuv"}},
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / c.infile, in);
        if (!c.link.empty())
            fs::create_symlink(c.infile, work / c.link);
        const Result r = run({"16", "8", c.infile});
        EXPECT_EQ(r.ending, exited(255)) << c.infile;
        EXPECT_EQ(r.err, c.err) << c.infile;
        EXPECT_EQ(read_file(work / c.infile), in) << c.infile;
        EXPECT_EQ(outputs(), c.left) << c.infile;
    }
}

// Output names that lead to one file: a hard link between two of them (as
// a tool that merges identical files makes), a symlink from one to another,
// a dangling symlink to a later one that the run makes, and two symlinks to
// one file elsewhere. The run stops at the name that leads to an earlier
// frame's file, before that file changes, so every frame written stays. Links to
// files of their own elsewhere are written through.
TEST_F(Program, NeverLosesAFrameToLinksAmongItsOwnNames)
{
    using Links = std::vector<std::pair<std::string, std::string>>; // name in work, what it points to
    struct Case {
        const char* what;
        std::vector<std::string> earlier; // files in work of an earlier run, before the links
        std::vector<std::pair<std::string, std::string>> hard_links;
        Links symlinks;
        int refused;                       // the frame whose name is refused, or -1
        std::map<std::string, int> frames; // path from work, followed, and the frame it holds
    };
    const Case cases[] = {
        {"hard link",
         {"test0000.yuv"},
         {{"test0000.yuv", "test0001.yuv"}},
         {},
         1,
         {{"test0000.yuv", 0}, {"test0001.yuv", 0}}},
        {"symlink to an earlier name", {}, {}, {{"test0001.yuv", "test0000.yuv"}}, 1, {{"test0000.yuv", 0}}},
        {"dangling symlink to a later name",
         {},
         {},
         {{"test0000.yuv", "test0001.yuv"}},
         1,
         {{"test0000.yuv", 0}, {"test0001.yuv", 0}}},
        {"chain through a folder",
         {},
         {},
         {{"test0002.yuv", "sub/hop.yuv"}, {"sub/hop.yuv", "../test0000.yuv"}},
         2,
         {{"test0000.yuv", 0}, {"test0001.yuv", 1}}},
        {"two symlinks to one file elsewhere",
         {"../a.yuv"},
         {},
         {{"test0000.yuv", "../a.yuv"}, {"test0001.yuv", "../a.yuv"}},
         1,
         {{"../a.yuv", 0}}},
        {"symlinks to files of their own elsewhere",
         {"../a.yuv", "../b.yuv"},
         {},
         {{"test0000.yuv", "../a.yuv"}, {"test0001.yuv", "../b.yuv"}},
         -1,
         {{"../a.yuv", 0}, {"../b.yuv", 1}, {"test0002.yuv", 2}}},
    };
    const Bytes earlier(1000, 1);
    for (const Case& c : cases) {
        empty_work();
        for (const char* other : {"a.yuv", "b.yuv"})
            fs::remove(root / other);
        write_file(work / "in.yuv", flat_chroma_frames(16, 8, 3));
        fs::create_directory(work / "sub");
        for (const std::string& name : c.earlier)
            write_file(work / name, earlier);
        for (const auto& [name, link] : c.hard_links)
            fs::create_hard_link(work / name, work / link);
        for (const auto& [name, points_to] : c.symlinks)
            fs::create_symlink(points_to, work / name);
        const Result r = run({"16", "8", "in.yuv"});
        EXPECT_EQ(r.ending, exited(c.refused < 0 ? 0 : 255)) << c.what;
        EXPECT_EQ(r.err, c.refused < 0 ? "" : output_is_earlier_frame(frame_name(c.refused))) << c.what;
        for (const auto& [path, k] : c.frames)
            EXPECT_EQ(read_file(work / path), flat_chroma_uyvy(16, 8, k)) << c.what << ": " << path;
        for (const auto& [name, points_to] : c.symlinks)
            EXPECT_EQ(fs::read_symlink(work / name), points_to) << c.what;
    }
}

// The input's own failures, each with the system's reason.
TEST_F(Program, SaysWhyTheInputCannotBeRead)
{
    struct Case {
        const char* what;
        std::string infile;
        std::string fault;
        std::string err;
    };
    const Case cases[] = {
        {"a folder", ".", "", cannot_read_input(".", is_a_directory)},
        // The first fstat is the input's.
        {"fstat fails", "in.yuv", "fstat:1:eio", cannot_read_input("in.yuv", io_error)},
    };
    write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
    for (const Case& c : cases) {
        const Result r = run({"16", "8", c.infile}, {.fault = c.fault});
        EXPECT_EQ(r.ending, exited(255)) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_TRUE(outputs().empty()) << c.what;
    }
}

// Two runs into one folder, of two picture sizes, that take the same name
// at once: run A is stopped at a step of its frame, run B writes the same
// name meanwhile, and then A goes on. The name ends up holding one whole
// frame: B's when A held the file's lock, so that B waited its turn, A's when A
// stopped before it took the lock, so that B went first. When A's frame
// fails while B waits, B makes the name again. When B, stopped in turn,
// holds the lock that A goes on to take, A waits for it and goes last.
TEST_F(Program, TwoRunsAtOnceLeaveOneWholeFrame)
{
    enum Last { a_frame, b_frame };
    struct Case {
        const char* what;
        bool rerun; // test0000.yuv holds an earlier run's frame
        std::string stop_a;
        Ending a_ending;
        Last last;
        std::string stop_b = ""; // B stops there, and A goes on while B stands
    };
    const std::string stop = std::to_string(SIGSTOP);
    // The first open is the input's; the second, on a rerun, the create
    // that finds the name.
    const Case cases[] = {
        {"in the write of a new name", false, "write:1:" + stop, exited(0), b_frame},
        {"in the write of an earlier frame", true, "write:1:" + stop, exited(0), b_frame},
        {"between making the name and locking it", false, "create:1:" + stop, exited(0), a_frame},
        {"between opening an earlier frame and locking it", true, "open:3:" + stop, exited(0), a_frame},
        {"in a write that fails", false, "write:1:eio" + stop, exited(255), b_frame},
        {"between making the name and locking it, B holding the lock", false, "create:1:" + stop, exited(0), a_frame,
         "ftruncate:1:" + stop},
    };
    // The run has ended, or waits for the lock with the name open.
    auto ended_or_waiting = [&](pid_t pid) {
        siginfo_t ended{};
        return (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == pid) ||
               (has_open(pid, work / "test0000.yuv") && asleep(pid));
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / "a.yuv", flat_chroma_frame(16, 8, 0));
        write_file(work / "b.yuv", flat_chroma_frame(32, 16, 0));
        if (c.rerun)
            write_file(work / "test0000.yuv", Bytes(1000, 1));
        const pid_t a = start({"16", "8", "a.yuv"}, {.fault = c.stop_a});
        ASSERT_GT(a, 0);
        ASSERT_TRUE(stops(a)) << c.what;
        const pid_t b = start({"32", "16", "b.yuv"}, {.fault = c.stop_b});
        ASSERT_GT(b, 0);
        if (c.stop_b.empty()) {
            ASSERT_TRUE(within_patience([&] { return ended_or_waiting(b); }, "run B writing or waiting")) << c.what;
            kill(a, SIGCONT);
        } else {
            ASSERT_TRUE(stops(b)) << c.what;
            kill(a, SIGCONT);
            ASSERT_TRUE(within_patience([&] { return ended_or_waiting(a); }, "run A writing or waiting")) << c.what;
            kill(b, SIGCONT);
        }
        EXPECT_EQ(finish(a).ending, c.a_ending) << c.what;
        EXPECT_EQ(finish(b).ending, exited(0)) << c.what;
        EXPECT_EQ(read_file(work / "test0000.yuv"),
                  c.last == a_frame ? flat_chroma_uyvy(16, 8, 0) : flat_chroma_uyvy(32, 16, 0))
            << c.what;
    }
}

// What another process does to the name while a run stands between two
// of its steps: the run looks again, and its frame ends up under the name,
// never in a file that has left it. The run is stopped right after the
// call that the fault names, and goes on once the change is made.
TEST_F(Program, AChangeOfTheNameBetweenTwoStepsIsLookedAtAgain)
{
    const std::string stop = std::to_string(SIGSTOP);
    struct Case {
        const char* what;
        bool dangling;     // test0000.yuv a symlink to a missing end.yuv
        std::string fault; // where the run stops
        bool make_end;     // what changes meanwhile: end.yuv made, or test0000.yuv removed
    };
    const Case cases[] = {
        // The first open is the input's, the second the create of the name.
        {"the name removed between its create and its stat", false, "create:1:" + stop, false},
        {"the end of a dangling link made before the chain is followed", true, "open:3:" + stop, true},
        {"the end of a dangling link made after the chain is followed", true, "readlink:2:" + stop, true},
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frame(16, 8, 5));
        if (c.dangling)
            fs::create_symlink("end.yuv", work / "test0000.yuv");
        const pid_t pid = start({"16", "8", "in.yuv"}, {.fault = c.fault});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(stops(pid)) << c.what;
        if (c.make_end)
            write_file(work / "end.yuv", Bytes(1000, 1));
        else
            fs::remove(work / "test0000.yuv");
        kill(pid, SIGCONT);
        const Result r = finish(pid);
        EXPECT_EQ(r.ending, exited(0)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 5)) << c.what;
        EXPECT_EQ(fs::is_symlink(work / "test0000.yuv"), c.dangling) << c.what;
    }
}

// A run that finds a frame's file locked by another process waits for it,
// says so once the wait passes about a second (a lock let go sooner is a
// wait not worth a word), and then writes its frame: into the file under
// the name when the lock is let go, also when the name was given another
// file meanwhile.
TEST_F(Program, WaitsForAFramesLockAndSaysSo)
{
    for (const bool replaced : {false, true}) {
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frame(16, 8, 6));
        write_file(work / "test0000.yuv", Bytes(1000, 1));
        const int held = open((work / "test0000.yuv").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start({"16", "8", "in.yuv"});
        ASSERT_GT(pid, 0);
        const std::string waiting = "Waiting for output file <test0000.yuv>: another process holds its lock\n";
        EXPECT_TRUE(within_patience(
            [&] {
                const Bytes e = read_file(root / "stderr");
                return std::string(e.begin(), e.end()) == waiting;
            },
            "the line of a run that waits"))
            << "replaced " << replaced;
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
            << "replaced " << replaced;
        if (replaced) {
            write_file(work / "other.yuv", Bytes(500, 2));
            fs::rename(work / "other.yuv", work / "test0000.yuv");
        }
        close(held);
        const Result r = finish(pid);
        EXPECT_EQ(r.ending, exited(0)) << "replaced " << replaced;
        EXPECT_EQ(r.err, waiting) << "replaced " << replaced;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 6)) << "replaced " << replaced;
    }
}

TEST_F(Program, RemovesAFrameThatCouldNotBeWrittenAndKeepsEarlierOnes)
{
    write_file(work / "in.yuv", flat_chroma_frames(16, 8, 2));
    // The second frame goes to a full device, through a link of the user's
    // that stays as it was.
    fs::create_symlink("/dev/full", work / "test0001.yuv");
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.ending, exited(255));
    EXPECT_EQ(r.err, cannot_write_output("test0001.yuv", no_space));
    EXPECT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"}));
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
    EXPECT_EQ(fs::read_symlink(work / "test0001.yuv"), "/dev/full");
}

TEST_F(Program, ReportsAFileSizeLimitInsteadOfDying)
{
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    const Result r = run({"16", "8", "in.yuv"}, {.file_size_limit = 200});
    EXPECT_EQ(r.ending, exited(255));
    EXPECT_EQ(r.err, cannot_write_output("test0000.yuv", too_large));
    EXPECT_TRUE(outputs().empty());
}

// A frame cut short by a file size limit, by a signal in the middle of its
// write, or by a failed close (with a signal during it too) leaves no
// partial bytes under the other name of a linked output, nor under its own
// name where it cannot be removed (a folder that forbids removal refuses
// unlink): that file stays, empty.
TEST_F(Program, AFailedFrameEmptiesWhatALinkedOutputPointsTo)
{
    struct Case {
        const char* what;
        long file_size_limit;
        std::string fault;
        Ending ending;
        std::string err;
    };
    const Case cases[] = {
        {"file size limit", 200, "", exited(255), cannot_write_output("test0000.yuv", too_large)},
        {"interrupted write", -1, "write:1:" + std::to_string(SIGINT), killed_by(SIGINT), ""},
        {"failed close", -1, "close:1:eio", exited(255), cannot_write_output("test0000.yuv", io_error)},
        // Pending from within the close until the frame is emptied.
        {"failed close and a signal", -1, "close:1:eio" + std::to_string(SIGINT), killed_by(SIGINT), ""},
    };
    enum Shape { symlink, hard_link, not_removable };
    for (const Case& c : cases) {
        for (const Shape shape : {symlink, hard_link, not_removable}) {
            const char* const shapes[] = {", symlink", ", hard link", ", not removable"};
            const std::string what = c.what + std::string(shapes[shape]);
            empty_work();
            const fs::path target = shape == not_removable ? work / "test0000.yuv" : root / "elsewhere.yuv";
            write_file(target, Bytes(1000, 1));
            if (shape == symlink)
                fs::create_symlink(target, work / "test0000.yuv");
            else if (shape == hard_link)
                fs::create_hard_link(target, work / "test0000.yuv");
            const std::string fault =
                shape != not_removable ? c.fault : c.fault + (c.fault.empty() ? "" : "+") + "unlink:1:eio";
            write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
            const Result r = run({"16", "8", "in.yuv"}, {.file_size_limit = c.file_size_limit, .fault = fault});
            EXPECT_EQ(r.ending, c.ending) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(outputs(),
                      shape == not_removable ? std::vector<std::string>{"test0000.yuv"} : std::vector<std::string>{})
                << what;
            ASSERT_TRUE(fs::is_regular_file(target)) << what;
            EXPECT_EQ(fs::file_size(target), 0u) << what;
            fs::remove(target);
        }
    }
}

// An output name that is a symlink to nothing: the frame goes to a file
// made where the link points, at the end of a chain of links too. If the
// frame fails, that file is removed and the link stays as it was, pointing
// to nothing again.
TEST_F(Program, ADanglingSymlinkStaysAsItWas)
{
    struct Shape {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in work, what it points to
    };
    const fs::path target = root / "elsewhere.yuv";
    // As many links as a path may pass through (the kernel's 40).
    std::vector<std::pair<std::string, std::string>> longest = {{"test0000.yuv", "hop1"}};
    for (int hop = 1; hop < 39; ++hop)
        longest.push_back({"hop" + std::to_string(hop), "hop" + std::to_string(hop + 1)});
    longest.push_back({"hop39", target.string()});
    const Shape shapes[] = {
        {"absolute", {{"test0000.yuv", target.string()}}},
        {"relative", {{"test0000.yuv", "../elsewhere.yuv"}}},
        {"chain", {{"test0000.yuv", "hop.yuv"}, {"hop.yuv", target.string()}}},
        // A relative link in a folder points from that folder.
        {"chain through a folder", {{"test0000.yuv", "sub/hop.yuv"}, {"sub/hop.yuv", "../../elsewhere.yuv"}}},
        {"chain of 40 links", longest},
    };
    struct Case {
        const char* what;
        std::string fault;
        long file_size_limit;
        Ending ending;
        std::string err;
    };
    const std::string io_failed = cannot_write_output("test0000.yuv", io_error);
    const Case cases[] = {
        {"whole", "", -1, exited(0), ""},
        // The file the program has just made, unknown, is removed again.
        {"fstat fails", "fstat:2:eio", -1, exited(255), cannot_open_output("test0000.yuv")},
        {"signal as it is made", "create:1:" + std::to_string(SIGINT), -1, killed_by(SIGINT), ""},
        {"signal in its write", "write:1:" + std::to_string(SIGINT), -1, killed_by(SIGINT), ""},
        {"failed write", "write:1:eio", -1, exited(255), io_failed},
        {"file size limit", "", 200, exited(255), cannot_write_output("test0000.yuv", too_large)},
        {"failed close", "close:1:eio", -1, exited(255), io_failed},
    };
    for (const Shape& shape : shapes) {
        for (const Case& c : cases) {
            const std::string what = std::string(shape.what) + ", " + c.what;
            empty_work();
            fs::remove(target);
            write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
            fs::create_directory(work / "sub");
            for (const auto& [name, points_to] : shape.links)
                fs::create_symlink(points_to, work / name);
            const Result r = run({"16", "8", "in.yuv"}, {.file_size_limit = c.file_size_limit, .fault = c.fault});
            EXPECT_EQ(r.ending, c.ending) << what;
            EXPECT_EQ(r.err, c.err) << what;
            for (const auto& [name, points_to] : shape.links)
                EXPECT_EQ(fs::read_symlink(work / name), points_to) << what;
            if (c.ending == exited(0))
                EXPECT_EQ(read_file(target), flat_chroma_uyvy(16, 8, 0)) << what;
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << what;
        }
    }
}

// A reader that goes away fails the write like a full disk; the FIFO is the
// user's and stays. The status stays -1 even when the message itself cannot
// be written.
TEST_F(Program, AReaderThatGoesAwayIsAWriteError)
{
    for (const bool broken_stderr : {false, true}) {
        empty_work();
        write_file(work / "in.yuv", flat_chroma_frame(352, 288, 0));
        ASSERT_EQ(mkfifo((work / "test0000.yuv").c_str(), 0600), 0);
        const pid_t pid = start({"352", "288", "in.yuv"}, {.broken_stderr = broken_stderr});
        ASSERT_GT(pid, 0);
        const int reader = open_fifo(work / "test0000.yuv", O_RDONLY);
        ASSERT_GE(reader, 0);
        char one;
        ASSERT_EQ(read_fifo(reader, &one, 1), 1);
        close(reader);
        const Result r = finish(pid);
        EXPECT_EQ(r.ending, exited(255)) << "broken stderr " << broken_stderr;
        EXPECT_EQ(r.err, broken_stderr ? "" : cannot_write_output("test0000.yuv", broken_pipe));
        EXPECT_TRUE(fs::is_fifo(work / "test0000.yuv")) << "broken stderr " << broken_stderr;
    }
}

// Standard error or output a pipe whose reader has gone: the line cannot
// be written, and the failure still ends the run with -1.
TEST_F(Program, EveryFailureExitsWithMinusOneIntoABrokenPipe)
{
    struct Case {
        std::vector<std::string> args;
        Launch how;
    };
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    std::vector<Case> cases = {
        {{}, {.broken_stderr = true}},
        {{}, {.broken_stdout = true, .broken_stderr = true}},
        {{"16", "8", "missing.yuv"}, {.broken_stderr = true}},
        {{"17", "8", "in.yuv"}, {.broken_stderr = true}},
    };
#if !defined(__SANITIZE_ADDRESS__)
    cases.push_back({{"16", "8", "in.yuv"}, {.broken_stdout = true, .preload = FAIL_CLIP_ALLOC_LIB}});
#endif
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        const Result r = run(c.args, c.how);
        EXPECT_EQ(r.ending, exited(255)) << line << (c.how.broken_stdout ? "[stdout broken]" : "");
        EXPECT_TRUE(outputs().empty()) << line;
    }
}

} // namespace
