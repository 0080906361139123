// Runs the built program as a process in a scratch working directory.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Result {
    int status; // exit status as the shell sees it, or 128 + signal
    std::string out;
    std::string err;
};

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path& p, const Bytes& data)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// How a run is started, beyond its arguments. Every run has core dumps off.
struct Launch {
    long file_size_limit = -1;     // RLIMIT_FSIZE for the run, when not negative
    bool broken_stderr = false;    // standard error a pipe without a reader
    const char* preload = nullptr; // LD_PRELOAD for the run
    std::string fault = "";        // a fault of fault_preload.cpp, preloaded
    int ignored = 0;               // a signal ignored from the start, if not 0
};

class Program : public ::testing::Test {
  protected:
    fs::path root;
    fs::path work; // the program's working directory

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "morvelant-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        work = root / "work";
        fs::create_directory(work);
    }

    void TearDown() override { fs::remove_all(root); }

    // Starts the program in work; finish() waits for it.
    pid_t start(const std::vector<std::string>& args, const Launch& how = {})
    {
        const fs::path out = root / "stdout", err = root / "stderr";
        int broken[2] = {-1, -1};
        if (how.broken_stderr) {
            // The reader is gone before the program starts, so every write
            // to standard error fails with EPIPE.
            if (pipe(broken) != 0)
                return -1;
            close(broken[0]);
        }
        // A cross build runs the program under the tests' own emulator.
        std::vector<std::string> words;
        std::istringstream emulator(MORVELANT_EMULATOR);
        for (std::string w; emulator >> w;)
            words.push_back(w);
        const bool emulated = !words.empty();
        words.push_back(MORVELANT_BIN);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = how.broken_stderr ? broken[1] : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(work.c_str()) != 0)
                _exit(120);
            if (how.file_size_limit >= 0) {
                const rlimit lim{static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
                if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                    _exit(121);
            }
            const rlimit no_core{0, 0};
            if (setrlimit(RLIMIT_CORE, &no_core) != 0 || (how.ignored != 0 && signal(how.ignored, SIG_IGN) == SIG_ERR))
                _exit(124);
            std::vector<std::string> env;
            if (how.preload != nullptr)
                env.push_back("LD_PRELOAD=" + std::string(how.preload));
            if (!how.fault.empty())
                env.insert(env.end(), {"LD_PRELOAD=" FAULT_PRELOAD_LIB, "MORVELANT_FAULT=" + how.fault});
            // The emulator passes its own variable on to the program; the
            // address sanitizer accepts a library loaded before its own.
            std::string emulated_env;
            for (std::string& v : env) {
                emulated_env += (emulated_env.empty() ? "" : ",") + v;
                if (!emulated && putenv(v.data()) != 0)
                    _exit(123);
            }
            if (emulated && !env.empty() && setenv("QEMU_SET_ENV", emulated_env.c_str(), 1) != 0)
                _exit(123);
            if (!env.empty() && setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1) != 0)
                _exit(123);
            execvp(argv[0], argv.data());
            _exit(122);
        }
        if (how.broken_stderr)
            close(broken[1]);
        return pid;
    }

    Result finish(pid_t pid)
    {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        const Bytes o = read_file(root / "stdout"), e = read_file(root / "stderr");
        std::string err(e.begin(), e.end());
        // An emulator says which signal ended the program it ran.
        if (const size_t at = err.find("qemu: uncaught target signal"); at != std::string::npos)
            err.erase(at, err.find('\n', at) + 1 - at);
        return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), std::string(o.begin(), o.end()),
                err};
    }

    Result run(const std::vector<std::string>& args, const Launch& how = {}) { return finish(start(args, how)); }

    void empty_work()
    {
        fs::remove_all(work);
        fs::create_directory(work);
        fs::remove(root / "stderr");
    }

    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) {
            const std::string n = entry.path().filename().string();
            if (n.starts_with("test") && n.ends_with(".yuv"))
                names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Frame k of a stream whose chroma planes are flat, so the filter leaves
// them unchanged and the expected output follows from the layout alone.
// Its luma never repeats at a power-of-two distance, so a frame written
// from the wrong offset shows.
Bytes flat_chroma_frame(int horz, int vert, int k)
{
    Bytes f(frame_bytes_for(horz, vert));
    for (long i = 0; i < horz * vert; ++i)
        f[i] = static_cast<uint8_t>(k * 31 + i + i / 256);
    std::fill(f.begin() + cb_offset(horz, vert), f.begin() + cr_offset(horz, vert), static_cast<uint8_t>(40 + k));
    std::fill(f.begin() + cr_offset(horz, vert), f.end(), static_cast<uint8_t>(220 - k));
    return f;
}

Bytes flat_chroma_uyvy(int horz, int vert, int k)
{
    const Bytes f = flat_chroma_frame(horz, vert, k);
    Bytes out;
    for (long i = 0; i < horz * vert; i += 2)
        out.insert(out.end(), {static_cast<uint8_t>(40 + k), f[i], static_cast<uint8_t>(220 - k), f[i + 1]});
    return out;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string usage = "usage: morvelant <horz> <vert> <infile>\n";

std::string bad_size(const std::string& h, const std::string& v)
{
    return "Invalid picture size <" + h + "> <" + v +
           ">: width and height must be positive and even, with at most 2088960 luma samples\n";
}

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
        {{"abc", "-3", "missing.yuv"}, "Cannot open input file <missing.yuv>\n"},
        {{"16", "8", "."}, "Cannot read input file <.>\n"},
        {{"0", "8", "in.yuv"}, bad_size("0", "8")},
        {{"abc", "8", "in.yuv"}, bad_size("abc", "8")},
        {{"-16", "8", "in.yuv"}, bad_size("-16", "8")},
        {{"17", "8", "in.yuv"}, bad_size("17", "8")},
        {{"16", "7", "in.yuv"}, bad_size("16", "7")},
        {{"1922", "1088", "in.yuv"}, bad_size("1922", "1088")},
        {{"1920", "1090", "in.yuv"}, bad_size("1920", "1090")},
        {{"4294967312", "8", "in.yuv"}, bad_size("4294967312", "8")}, // 2^32 + 16
        {{"16", "-2147483648", "in.yuv"}, bad_size("16", "-2147483648")},
        // Products that wrap 32 bits to a size that would pass.
        {{"65536", "65536", "in.yuv"}, bad_size("65536", "65536")},
        {{"2", "2147483646", "in.yuv"}, bad_size("2", "2147483646")},
    };
    write_file(work / "in.yuv", Bytes(4 * 192, 100));
    for (const Case& c : cases) {
        const Result r = run(c.args);
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(r.status, 255) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_TRUE(outputs().empty()) << line;
    }
}

TEST_F(Program, WritesOneFilePerCompleteFrameAndDropsTheTail)
{
    // 500 bytes of 16x8: two frames of 192 and a tail of 116.
    Bytes in = concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)});
    in.resize(500, 9);
    write_file(work / "in.yuv", in);
    // An earlier, longer file of the first name is replaced whole.
    write_file(work / "test0000.yuv", Bytes(1000, 1));

    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.status, 0);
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
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 3)) << "[" << h << "] [" << v << "]";
    }
}

TEST_F(Program, EmptyInputWritesNothing)
{
    write_file(work / "in.yuv", {});
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.status, 0);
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

        ASSERT_EQ(run({std::to_string(horz), std::to_string(vert), "in.yuv"}).status, 0);
        for (int k = 0; k < 2; ++k) {
            const uint8_t* frame = in.data() + k * frame_bytes_for(horz, vert);
            Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), want(uyvy_bytes_for(horz, vert));
            convert_frame(reference_variant(), frame, cb.data(), cr.data(), want.data(), horz, vert);
            EXPECT_EQ(read_file(work / ("test000" + std::to_string(k) + ".yuv")), want) << horz << "x" << vert;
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

    ASSERT_EQ(run({"2", "2", "in.yuv"}).status, 0);
    EXPECT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (const int k : {0, 1000, 9999, 10000}) {
        char name[32];
        std::snprintf(name, sizeof name, "test%04d.yuv", k);
        const Bytes got = read_file(work / name);
        ASSERT_EQ(got.size(), 8u) << name;
        EXPECT_EQ(got[1] | got[3] << 8, k) << name;
    }
}

TEST_F(Program, ReportsAnOutputThatCannotBeOpened)
{
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    fs::create_directory(work / "test0000.yuv");
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot open output file <test0000.yuv>\n");
    EXPECT_TRUE(fs::is_directory(work / "test0000.yuv"));
}

TEST_F(Program, RemovesAFrameThatCouldNotBeWrittenAndKeepsEarlierOnes)
{
    write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
    // The second frame goes to a full device, through a link of the user's
    // that stays as it was.
    fs::create_symlink("/dev/full", work / "test0001.yuv");
    const Result r = run({"16", "8", "in.yuv"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot write output file <test0001.yuv>\n");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"}));
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
    EXPECT_EQ(fs::read_symlink(work / "test0001.yuv"), "/dev/full");
}

TEST_F(Program, ReportsAFileSizeLimitInsteadOfDying)
{
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    const Result r = run({"16", "8", "in.yuv"}, {.file_size_limit = 200});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot write output file <test0000.yuv>\n");
    EXPECT_TRUE(outputs().empty());
}

TEST_F(Program, NeverWritesOverItsOwnInput)
{
    const Bytes in = concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1), flat_chroma_frame(16, 8, 2)});
    struct Case {
        std::string infile;
        std::string link; // a second name of the input, if any
        std::string err;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"test0000.yuv", "", "Output file <test0000.yuv> is the input file\n", {"test0000.yuv"}},
        {"in.yuv", "test0001.yuv", "Output file <test0001.yuv> is the input file\n", {"test0000.yuv", "test0001.yuv"}},
    };
    for (const Case& c : cases) {
        empty_work();
        write_file(work / c.infile, in);
        if (!c.link.empty())
            fs::create_symlink(c.infile, work / c.link);
        const Result r = run({"16", "8", c.infile});
        EXPECT_EQ(r.status, 255) << c.infile;
        EXPECT_EQ(r.err, c.err) << c.infile;
        EXPECT_EQ(read_file(work / c.infile), in) << c.infile;
        EXPECT_EQ(outputs(), c.left) << c.infile;
    }
}

TEST_F(Program, ReadsEveryFrameFromAPipe)
{
    // Each frame is more than a pipe holds at once, so it arrives in pieces.
    const int frames = 5;
    std::vector<Bytes> parts;
    for (int k = 0; k < frames; ++k)
        parts.push_back(flat_chroma_frame(352, 288, k));
    ASSERT_EQ(mkfifo((work / "in.yuv").c_str(), 0600), 0);
    std::thread feed([&] { write_file(work / "in.yuv", concat(parts)); });
    const Result r = run({"352", "288", "in.yuv"});
    feed.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k)
        EXPECT_EQ(read_file(work / ("test000" + std::to_string(k) + ".yuv")), flat_chroma_uyvy(352, 288, k)) << k;
}

TEST_F(Program, ReportsAFailedAllocationOfTheTableOnStandardOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer owns malloc";
#endif
    write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
    const Result r = run({"16", "8", "in.yuv"}, {.preload = FAIL_CLIP_ALLOC_LIB});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Clip[] malloc failed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(outputs().empty());
}

TEST(SameFile, NeedsTheDeviceAndTheInodeToMatch)
{
    struct stat a {
    }, b{};
    a.st_dev = b.st_dev = 1;
    a.st_ino = b.st_ino = 42;
    EXPECT_TRUE(same_file(a, b));
    b.st_dev = 2;
    EXPECT_FALSE(same_file(a, b)) << "the same inode number on another filesystem";
    b.st_dev = 1;
    b.st_ino = 43;
    EXPECT_FALSE(same_file(a, b));
}

// Every kind of fatal signal, at the three moments it can come: in the
// middle of the write of test0001.yuv (a regular file), while the program
// waits in a FIFO input for its second frame, and while it is blocked
// writing test0001.yuv into a FIFO that the test reads slowly. Each time
// the finished frame stays whole, no partial one is left, a FIFO of the
// user's stays, and the run ends by that signal.
TEST_F(Program, AFatalSignalLeavesOnlyWholeFrames)
{
    std::vector<int> fatal = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN};
#if !defined(__SANITIZE_ADDRESS__)
    fatal.push_back(SIGSEGV); // the address sanitizer keeps its own handler
#endif
    const int horz = 352, vert = 288;
    const std::string h = std::to_string(horz), v = std::to_string(vert);
    const Bytes two_frames = concat({flat_chroma_frame(horz, vert, 0), flat_chroma_frame(horz, vert, 1)});
    for (const int sig : fatal) {
        const std::string what = " , signal " + std::to_string(sig);
        empty_work();
        write_file(work / "in.yuv", two_frames);
        const Result cut = run({h, v, "in.yuv"}, {.fault = "write:2:" + std::to_string(sig)});
        EXPECT_EQ(cut.status, 128 + sig) << "cut write" << what;
        EXPECT_EQ(cut.out + cut.err, "") << "cut write" << what;
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << "cut write" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(horz, vert, 0)) << "cut write" << what;

        empty_work();
        ASSERT_EQ(mkfifo((work / "in.yuv").c_str(), 0600), 0);
        const pid_t waiting = start({"16", "8", "in.yuv"});
        const int feed = open((work / "in.yuv").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        // One frame and the first byte of the next: once that byte is taken,
        // the first frame is closed and the program waits for the rest.
        Bytes first = flat_chroma_frame(16, 8, 0);
        first.push_back(7);
        ASSERT_EQ(write(feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        for (int queued = 1; queued > 0;) {
            ASSERT_EQ(ioctl(feed, FIONREAD, &queued), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(waiting, sig);
        const Result r = finish(waiting);
        close(feed);
        EXPECT_EQ(r.status, 128 + sig) << "waiting" << what;
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << "waiting" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0)) << "waiting" << what;

        empty_work();
        write_file(work / "in.yuv", two_frames);
        ASSERT_EQ(mkfifo((work / "test0001.yuv").c_str(), 0600), 0);
        const pid_t writing = start({h, v, "in.yuv"});
        const int reader = open((work / "test0001.yuv").c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        char some[1000];
        ASSERT_GT(read(reader, some, sizeof some), 0);
        kill(writing, sig);
        const Result w = finish(writing);
        close(reader);
        EXPECT_EQ(w.status, 128 + sig) << "FIFO" << what;
        EXPECT_EQ(w.out + w.err, "") << "FIFO" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(horz, vert, 0)) << "FIFO" << what;
        EXPECT_TRUE(fs::is_fifo(work / "test0001.yuv")) << "FIFO" << what;
    }
}

// The moments around a frame's own system calls: a signal that comes as its
// file is created leaves no file under its name, also when the name is a
// dangling symlink; one that comes as its close returns leaves that frame
// whole.
TEST_F(Program, NoMomentOfAFrameIsUnguarded)
{
    write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
    for (const bool dangling : {false, true}) {
        fs::remove(work / "test0000.yuv");
        if (dangling)
            fs::create_symlink(root / "elsewhere.yuv", work / "test0000.yuv");
        const Result r = run({"16", "8", "in.yuv"}, {.fault = "create:1:" + std::to_string(SIGINT)});
        EXPECT_EQ(r.status, 128 + SIGINT) << "dangling " << dangling;
        EXPECT_TRUE(outputs().empty()) << "dangling " << dangling;
    }

    const Result r = run({"16", "8", "in.yuv"}, {.fault = "close:1:" + std::to_string(SIGTERM)});
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"});
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
}

// A frame cut short by a file size limit, by a signal in the middle of its
// write, or by a failed close leaves no partial bytes under the other name
// of a linked output.
TEST_F(Program, AFailedFrameEmptiesWhatALinkedOutputPointsTo)
{
    const std::string cannot_write = "Cannot write output file <test0000.yuv>\n";
    struct Case {
        const char* what;
        long file_size_limit;
        std::string fault;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"file size limit", 200, "", 255, cannot_write},
        {"interrupted write", -1, "write:1:" + std::to_string(SIGINT), 128 + SIGINT, ""},
        {"failed close", -1, "eio:1", 255, cannot_write},
    };
    for (const Case& c : cases) {
        for (const bool symbolic : {true, false}) {
            const std::string what = std::string(c.what) + (symbolic ? ", symlink" : ", hard link");
            empty_work();
            const fs::path target = root / "elsewhere.yuv";
            write_file(target, Bytes(1000, 1));
            if (symbolic)
                fs::create_symlink(target, work / "test0000.yuv");
            else
                fs::create_hard_link(target, work / "test0000.yuv");
            write_file(work / "in.yuv", flat_chroma_frame(16, 8, 0));
            const Result r = run({"16", "8", "in.yuv"}, {.file_size_limit = c.file_size_limit, .fault = c.fault});
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_TRUE(outputs().empty()) << what;
            EXPECT_EQ(fs::file_size(target), 0u) << what;
            fs::remove(target);
        }
    }
}

// Under nohup: a hangup in the middle of a write changes nothing, and the
// short write it makes is carried on from where it stopped.
TEST_F(Program, ASignalIgnoredAtStartStaysIgnored)
{
    write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
    const Result r = run({"16", "8", "in.yuv"}, {.fault = "write:2:" + std::to_string(SIGHUP), .ignored = SIGHUP});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    ASSERT_EQ(outputs(), (std::vector<std::string>{"test0000.yuv", "test0001.yuv"}));
    EXPECT_EQ(read_file(work / "test0001.yuv"), flat_chroma_uyvy(16, 8, 1));
}

// Ctrl-Z and fg while the program writes into a pipe: the stop cuts the
// write short, and the reader still gets exactly the frame.
TEST_F(Program, AStoppedAndContinuedWriteDeliversExactlyTheFrame)
{
    write_file(work / "in.yuv", flat_chroma_frame(352, 288, 0));
    ASSERT_EQ(mkfifo((work / "test0000.yuv").c_str(), 0600), 0);
    const pid_t pid = start({"352", "288", "in.yuv"});
    const int reader = open((work / "test0000.yuv").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // Bytes in the pipe: the program is inside its one write of the frame,
    // which waits for the reader once the pipe is full.
    for (int queued = 0; queued < 4096;) {
        ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGSTOP);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(wstatus));
    kill(pid, SIGCONT);
    Bytes got;
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;)
        got.insert(got.end(), chunk, chunk + n);
    close(reader);
    const Result r = finish(pid);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, flat_chroma_uyvy(352, 288, 0));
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
        const int reader = open((work / "test0000.yuv").c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        char one;
        ASSERT_EQ(read(reader, &one, 1), 1);
        close(reader);
        const Result r = finish(pid);
        EXPECT_EQ(r.status, 255) << "broken stderr " << broken_stderr;
        EXPECT_EQ(r.err, broken_stderr ? "" : "Cannot write output file <test0000.yuv>\n");
        EXPECT_TRUE(fs::is_fifo(work / "test0000.yuv")) << "broken stderr " << broken_stderr;
    }
}

} // namespace
