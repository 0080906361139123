// Runs the built program as a process in a scratch working directory.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"
#include "driver/interrupts.h"
#include "driver/output_file.h"
#include "driver/output_name.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
    long file_size_limit = -1;               // RLIMIT_FSIZE for the run, when not negative
    bool broken_stdout = false;              // standard output a pipe without a reader
    bool broken_stderr = false;              // standard error a pipe without a reader
    const char* preload = nullptr;           // LD_PRELOAD for the run
    std::string fault = "";                  // a fault of fault_preload.cpp, preloaded
    int ignored = 0;                         // a signal ignored from the start, if not 0
    int umask = -1;                          // the run's umask, when not negative
    const char* program = MORVELANT_BIN;     // what runs, under the emulator if there is one
};

// How long a test waits for the program at a FIFO before it gives up, and
// for a whole run to end: well within ctest's limit, so that a run that
// hangs fails with a message, and long enough for the slowest emulated one.
constexpr auto patience = std::chrono::seconds(5);
constexpr auto run_patience = std::chrono::seconds(60);

// The file to execute for a command word, found on PATH as a shell would.
std::string on_path(const std::string& word)
{
    if (word.find('/') != std::string::npos)
        return word;
    std::istringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((fs::path(dir) / word).c_str(), X_OK) == 0)
            return (fs::path(dir) / word).string();
    return word;
}

// Waits until done() holds, for at most limit; false with a failure naming
// what did not happen otherwise.
template <typename Done>
bool within_patience(Done done, const std::string& what, std::chrono::seconds limit = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << what << " did not happen within " << limit.count() << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Opens the test's end of a FIFO whose other end the program opens: for
// writing once the program reads it, for reading once the program has put
// bytes in. -1, after a failure, if the program never gets there.
int open_fifo(const fs::path& fifo, int flags)
{
    int fd = -1;
    if (flags == O_WRONLY) {
        within_patience([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || errno != ENXIO; },
                        "the program opening " + fifo.filename().string());
    } else {
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        pollfd ready{fd, POLLIN, 0};
        if (fd >= 0 && !within_patience([&] { return poll(&ready, 1, 0) > 0; },
                                        "the program writing into " + fifo.filename().string())) {
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A read from a FIFO that waits for the program at most patience.
ssize_t read_fifo(int fd, void* buf, size_t n)
{
    pollfd ready{fd, POLLIN, 0};
    if (!within_patience([&] { return poll(&ready, 1, 0) > 0; }, "the program writing more"))
        return -1;
    return read(fd, buf, n);
}

// Bytes still in a pipe, unread.
int queued(int fd)
{
    int n = -1;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

class Program : public ::testing::Test {
  protected:
    fs::path root;
    fs::path work; // the program's working directory
    std::vector<pid_t> running;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "morvelant-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        work = root / "work";
        fs::create_directory(work);
        // A program that stops reading a FIFO early fails the write into
        // it, and so the test, rather than ending the whole test binary.
        signal(SIGPIPE, SIG_IGN);
    }

    // A run that a failed test left behind is ended, so that it cannot
    // hold the next one up.
    void TearDown() override
    {
        for (const pid_t pid : running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    // Starts the program in work; finish() waits for it. Everything the
    // child needs is made ready before the fork, which it follows with
    // system calls alone.
    pid_t start(const std::vector<std::string>& args, const Launch& how = {})
    {
        const std::string out = (root / "stdout").string(), err = (root / "stderr").string();
        const std::string dir = work.string();
        int broken_out[2] = {-1, -1}, broken_err[2] = {-1, -1};
        // The reader is gone before the program starts, so every write to
        // the stream fails with EPIPE.
        if ((how.broken_stdout && pipe(broken_out) != 0) || (how.broken_stderr && pipe(broken_err) != 0))
            return -1;
        for (const int reader : {broken_out[0], broken_err[0]})
            if (reader >= 0)
                close(reader);

        // A cross build runs the program under the tests' own emulator.
        std::vector<std::string> words;
        std::istringstream emulator(MORVELANT_EMULATOR);
        for (std::string w; emulator >> w;)
            words.push_back(w);
        const bool emulated = !words.empty();
        words.push_back(how.program);
        words.insert(words.end(), args.begin(), args.end());
        words[0] = on_path(words[0]);

        std::vector<std::string> added;
        if (how.preload != nullptr)
            added.push_back("LD_PRELOAD=" + std::string(how.preload));
        if (!how.fault.empty())
            added.insert(added.end(), {"LD_PRELOAD=" FAULT_PRELOAD_LIB, "MORVELANT_FAULT=" + how.fault});
        // The emulator passes its own variable on to the program; the
        // address sanitizer accepts a library loaded before its own.
        if (emulated && !added.empty()) {
            std::string passed;
            for (const std::string& v : added)
                passed += (passed.empty() ? "" : ",") + v;
            added = {"QEMU_SET_ENV=" + passed};
        }
        if (!added.empty())
            added.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        std::vector<std::string> env = added;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            const auto same_name = [&](const std::string& a) { return v.substr(0, v.find('=') + 1) == a.substr(0, a.find('=') + 1); };
            if (std::none_of(added.begin(), added.end(), same_name))
                env.push_back(v);
        }

        std::vector<char*> argv, envp;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const rlimit size_limit{static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
        const rlimit no_core{0, 0};

        const pid_t pid = fork();
        if (pid == 0) {
            const int o = how.broken_stdout ? broken_out[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = how.broken_stderr ? broken_err[1] : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0)
                _exit(120);
            if (how.file_size_limit >= 0 && setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
                _exit(121);
            if (setrlimit(RLIMIT_CORE, &no_core) != 0 || signal(SIGPIPE, SIG_DFL) == SIG_ERR ||
                (how.ignored != 0 && signal(how.ignored, SIG_IGN) == SIG_ERR))
                _exit(124);
            if (how.umask >= 0)
                umask(static_cast<mode_t>(how.umask));
            execve(argv[0], argv.data(), envp.data());
            _exit(122);
        }
        for (const int writer : {broken_out[1], broken_err[1]})
            if (writer >= 0)
                close(writer);
        running.push_back(pid);
        return pid;
    }

    // A run that has not ended within limit is killed, and its status is
    // then 128 + SIGKILL.
    Result finish(pid_t pid, std::chrono::seconds limit = run_patience)
    {
        int wstatus = 0;
        if (!within_patience([&] { return waitpid(pid, &wstatus, WNOHANG) != 0; }, "the end of the run", limit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
        }
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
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

// The output name of frame k.
std::string frame_name(int k)
{
    char name[output_name_bytes];
    output_name(name, k);
    return name;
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

    ASSERT_EQ(run({"2", "2", "in.yuv"}).status, 0);
    EXPECT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (const auto& [k, name] : {std::pair{0, "test0000.yuv"}, {1000, "test1000.yuv"}, {9999, "test9999.yuv"},
                                  {10000, "test10000.yuv"}}) {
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
    std::thread feed([&] {
        const Bytes all = concat(parts);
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
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(outputs().size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k)
        EXPECT_EQ(read_file(work / frame_name(k)), flat_chroma_uyvy(352, 288, k)) << k;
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

// From signal(7): every signal whose default action ends the process,
// by Term or by Core.
std::vector<int> terminating_signals()
{
    std::vector<int> all = {SIGABRT, SIGALRM, SIGBUS,  SIGFPE,  SIGHUP,  SIGILL,  SIGINT,    SIGKILL,
                            SIGPIPE, SIGPROF, SIGQUIT, SIGSEGV, SIGSYS,  SIGTERM, SIGTRAP,   SIGUSR1,
                            SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        all.push_back(sig);
    return all;
}

// Those the program catches: SIGKILL cannot be, SIGPIPE and SIGXFSZ are
// failed writes.
bool caught(int sig) { return sig != SIGKILL && sig != SIGPIPE && sig != SIGXFSZ; }

TEST(FatalSignals, AreEveryTerminatingSignalButThree)
{
    const std::vector<int> terminating = terminating_signals();
    for (int sig = 1; sig < NSIG; ++sig) {
        const bool listed = std::find(terminating.begin(), terminating.end(), sig) != terminating.end();
        EXPECT_EQ(sigismember(&fatal_signals(), sig) == 1, listed && caught(sig)) << "signal " << sig;
    }
}

// The two that the documentation names as the C library's, which no
// program can catch through it.
TEST(FatalSignals, LeaveOutTheTwoTheCLibraryKeeps)
{
    EXPECT_EQ(SIGRTMIN, 34);
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    for (const int sig : {32, 33}) {
        EXPECT_EQ(sigaction(sig, &action, nullptr), -1) << "signal " << sig;
        EXPECT_NE(sigismember(&fatal_signals(), sig), 1) << "signal " << sig;
    }
}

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
// ends by that signal.
TEST_F(Program, EveryFatalSignalLeavesOnlyWholeFrames)
{
    write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
    for (const int sig : terminating_signals()) {
        if (!caught(sig) || handled_by_sanitizer(sig) || !deliverable(sig))
            continue;
        const std::string what = "signal " + std::to_string(sig);
        fs::remove(work / "test0000.yuv");
        const Result r = run({"16", "8", "in.yuv"}, {.fault = "write:2:" + std::to_string(sig)});
        EXPECT_EQ(r.status, 128 + sig) << what;
        EXPECT_EQ(r.out + r.err, "") << what;
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0)) << what;
    }
}

// A fault of the program's own that uses up its stack, in the middle of a
// frame's write: the handler still runs, on a stack of its own.
TEST_F(Program, AStackOverflowLeavesOnlyWholeFrames)
{
    if (handled_by_sanitizer(SIGSEGV))
        GTEST_SKIP() << "the address sanitizer reports a stack overflow itself";
    write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
    const Result r = run({"16", "8", "in.yuv"}, {.fault = "write:2:deep"});
    EXPECT_EQ(r.status, 128 + SIGSEGV);
    EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"});
    EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0));
}

// True when the process sleeps in a system call.
bool asleep(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(stat_file), {});
    const size_t end_of_name = stat.rfind(") ");
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] == 'S';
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
    const int horz = 352, vert = 288;
    const std::string h = std::to_string(horz), v = std::to_string(vert);
    const Bytes two_frames = concat({flat_chroma_frame(horz, vert, 0), flat_chroma_frame(horz, vert, 1)});
    for (const int sig : fatal) {
        const std::string what = " , signal " + std::to_string(sig);
        empty_work();
        ASSERT_EQ(mkfifo((work / "in.yuv").c_str(), 0600), 0);
        const pid_t waiting = start({"16", "8", "in.yuv"});
        const int feed = open_fifo(work / "in.yuv", O_WRONLY);
        ASSERT_GE(feed, 0);
        // One frame and the first byte of the next: once that byte is taken,
        // the first frame is closed and the program waits for the rest.
        Bytes first = flat_chroma_frame(16, 8, 0);
        first.push_back(7);
        ASSERT_EQ(write(feed, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        ASSERT_TRUE(within_patience([&] { return queued(feed) == 0; }, "the program reading its input"));
        kill(waiting, sig);
        const Result r = finish(waiting);
        close(feed);
        EXPECT_EQ(r.status, 128 + sig) << "waiting" << what;
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << "waiting" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0)) << "waiting" << what;

        empty_work();
        write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
        ASSERT_EQ(mkfifo((work / "test0001.yuv").c_str(), 0600), 0);
        const pid_t opening = start({"16", "8", "in.yuv"});
        ASSERT_TRUE(within_patience(
            [&] {
                std::error_code no_file;
                return fs::file_size(work / "test0000.yuv", no_file) == 256 && asleep(opening);
            },
            "the program opening test0001.yuv"));
        kill(opening, sig);
        const Result o = finish(opening, patience);
        EXPECT_EQ(o.status, 128 + sig) << "opening" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(16, 8, 0)) << "opening" << what;
        EXPECT_TRUE(fs::is_fifo(work / "test0001.yuv")) << "opening" << what;

        empty_work();
        write_file(work / "in.yuv", two_frames);
        ASSERT_EQ(mkfifo((work / "test0001.yuv").c_str(), 0600), 0);
        const pid_t writing = start({h, v, "in.yuv"});
        const int reader = open_fifo(work / "test0001.yuv", O_RDONLY);
        ASSERT_GE(reader, 0);
        char some[1000];
        ASSERT_GT(read_fifo(reader, some, sizeof some), 0);
        kill(writing, sig);
        const Result w = finish(writing);
        close(reader);
        EXPECT_EQ(w.status, 128 + sig) << "FIFO" << what;
        EXPECT_EQ(w.out + w.err, "") << "FIFO" << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), flat_chroma_uyvy(horz, vert, 0)) << "FIFO" << what;
        EXPECT_TRUE(fs::is_fifo(work / "test0001.yuv")) << "FIFO" << what;
    }
}

// A signal or a failure at each step of a frame's output, the new name's
// (create, write, close) and the rerun's, where test0000.yuv holds a frame
// of an earlier run (the create that finds it, its open, fstat, ftruncate,
// write, close). Until the earlier frame is emptied it stays as it was;
// from then on until the new frame's close, a signal or a failure leaves
// nothing under the name; after the close the new frame stays whole.
TEST_F(Program, EveryStepOfAFrameIsGuarded)
{
    enum Left { nothing, earlier_frame, new_frame };
    struct Case {
        bool rerun;
        std::string fault;
        Left left;
        int status;
        std::string err;
    };
    const std::string term = std::to_string(SIGTERM);
    const std::string cannot_open = "Cannot open output file <test0000.yuv>\n";
    const std::string cannot_write = "Cannot write output file <test0000.yuv>\n";
    // The program's first open is the input's, its first fstat the input's;
    // the second open is the create.
    const Case cases[] = {
        {false, "create:1:" + term, nothing, 128 + SIGTERM, ""},
        {false, "write:1:" + term, nothing, 128 + SIGTERM, ""},
        {false, "close:1:" + term, new_frame, 128 + SIGTERM, ""},
        {false, "open:2:eio", nothing, 255, cannot_open},
        {false, "write:1:eio", nothing, 255, cannot_write},
        {false, "close:1:eio", nothing, 255, cannot_write},
        {true, "open:2:" + term, earlier_frame, 128 + SIGTERM, ""},
        {true, "open:3:" + term, earlier_frame, 128 + SIGTERM, ""},
        {true, "fstat:2:" + term, nothing, 128 + SIGTERM, ""},
        {true, "ftruncate:1:" + term, nothing, 128 + SIGTERM, ""},
        {true, "write:1:" + term, nothing, 128 + SIGTERM, ""},
        {true, "close:1:" + term, new_frame, 128 + SIGTERM, ""},
        {true, "open:3:eio", earlier_frame, 255, cannot_open},
        {true, "fstat:2:eio", earlier_frame, 255, cannot_open},
        {true, "ftruncate:1:eio", earlier_frame, 255, cannot_open},
        {true, "write:1:eio", nothing, 255, cannot_write},
        {true, "close:1:eio", nothing, 255, cannot_write},
    };
    const Bytes earlier(1000, 1);
    for (const Case& c : cases) {
        const std::string what = c.fault + (c.rerun ? ", rerun" : ", new name");
        empty_work();
        write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
        if (c.rerun)
            write_file(work / "test0000.yuv", earlier);
        const Result r = run({"16", "8", "in.yuv"}, {.fault = c.fault});
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        if (c.left == nothing) {
            EXPECT_TRUE(outputs().empty()) << what;
            continue;
        }
        EXPECT_EQ(outputs(), std::vector<std::string>{"test0000.yuv"}) << what;
        EXPECT_EQ(read_file(work / "test0000.yuv"), c.left == new_frame ? flat_chroma_uyvy(16, 8, 0) : earlier) << what;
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
    const Shape shapes[] = {
        {"absolute", {{"test0000.yuv", target.string()}}},
        {"relative", {{"test0000.yuv", "../elsewhere.yuv"}}},
        {"chain", {{"test0000.yuv", "hop.yuv"}, {"hop.yuv", target.string()}}},
        // A relative link in a folder points from that folder.
        {"chain through a folder", {{"test0000.yuv", "sub/hop.yuv"}, {"sub/hop.yuv", "../../elsewhere.yuv"}}},
    };
    struct Case {
        const char* what;
        std::string fault;
        long file_size_limit;
        int status;
        std::string err;
    };
    const std::string cannot_write = "Cannot write output file <test0000.yuv>\n";
    const Case cases[] = {
        {"whole", "", -1, 0, ""},
        // A file the program has just made cannot be the input: it is not
        // looked at again.
        {"fstat fails", "fstat:2:eio", -1, 0, ""},
        {"signal as it is made", "create:1:" + std::to_string(SIGINT), -1, 128 + SIGINT, ""},
        {"signal in its write", "write:1:" + std::to_string(SIGINT), -1, 128 + SIGINT, ""},
        {"failed write", "write:1:eio", -1, 255, cannot_write},
        {"file size limit", "", 200, 255, cannot_write},
        {"failed close", "close:1:eio", -1, 255, cannot_write},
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
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            for (const auto& [name, points_to] : shape.links)
                EXPECT_EQ(fs::read_symlink(work / name), points_to) << what;
            if (c.status == 0)
                EXPECT_EQ(read_file(target), flat_chroma_uyvy(16, 8, 0)) << what;
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << what;
        }
    }
}

// A new frame's file, under its own name or where a dangling link points,
// is readable by all that the umask lets read it, as "wb" makes it.
TEST_F(Program, NewFramesGetTheModeTheUmaskLeaves)
{
    for (const int mask : {0, 027}) {
        empty_work();
        fs::remove(root / "elsewhere.yuv");
        write_file(work / "in.yuv", concat({flat_chroma_frame(16, 8, 0), flat_chroma_frame(16, 8, 1)}));
        fs::create_symlink(root / "elsewhere.yuv", work / "test0001.yuv");
        ASSERT_EQ(run({"16", "8", "in.yuv"}, {.umask = mask}).status, 0);
        for (const fs::path& made : {work / "test0000.yuv", root / "elsewhere.yuv"}) {
            struct stat st {};
            ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(mask)) << made << ", umask " << mask;
        }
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
        EXPECT_EQ(r.status, 255) << line << (c.how.broken_stdout ? "[stdout broken]" : "");
        EXPECT_TRUE(outputs().empty()) << line;
    }
}

// The demo's first frame, converted: each bar, the moving square and the
// luma ramp at known pixels. Each pixel lies in a flat column of its
// colour, so the filter passes the chroma through.
TEST_F(Program, TheDemoPatternShowsItsBarsAtKnownPixels)
{
    ASSERT_EQ(run({"352", "288", "1", "pattern.yuv"}, {.program = MAKE_PATTERN_BIN}).status, 0);
    ASSERT_EQ(run({"352", "288", "pattern.yuv"}).status, 0);
    const Bytes frame = read_file(work / "test0000.yuv");
    ASSERT_EQ(frame.size(), 2u * 352 * 288);
    struct Pixel {
        int row, column;
        int y, u, v;
    };
    // 75 % bars, 44 columns each; luma falls by 16 at the top and rises by
    // 15 at the bottom; the square covers rows 0 to 71, columns 140 to 211.
    const Pixel known[] = {
        {0, 0, 164, 128, 128},   {0, 44, 146, 44, 142},  {0, 88, 115, 156, 44},   {0, 132, 96, 72, 58},
        {0, 140, 235, 240, 16},  {0, 210, 235, 240, 16}, {100, 216, 79, 184, 198}, {287, 220, 80, 100, 212},
        {287, 264, 50, 212, 114}, {287, 350, 31, 128, 128}, {0, 308, 16, 128, 128},  {144, 0, 180, 128, 128},
    };
    for (const Pixel& p : known) {
        const uint8_t* pair = frame.data() + (p.row * 352 + p.column) * 2;
        EXPECT_EQ((std::vector<int>{pair[0], pair[1], pair[2]}), (std::vector<int>{p.u, p.y, p.v}))
            << "row " << p.row << ", column " << p.column;
    }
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
        {"failed close", -1, "close:1:eio", 255, cannot_write},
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
    const int reader = open_fifo(work / "test0000.yuv", O_RDONLY);
    ASSERT_GE(reader, 0);
    // Bytes in the pipe: the program is inside its one write of the frame,
    // which waits for the reader once the pipe is full.
    ASSERT_TRUE(within_patience([&] { return queued(reader) >= 4096; }, "the program filling the pipe"));
    kill(pid, SIGSTOP);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(wstatus));
    kill(pid, SIGCONT);
    Bytes got;
    char chunk[4096];
    for (ssize_t n; (n = read_fifo(reader, chunk, sizeof chunk)) > 0;)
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
        const int reader = open_fifo(work / "test0000.yuv", O_RDONLY);
        ASSERT_GE(reader, 0);
        char one;
        ASSERT_EQ(read_fifo(reader, &one, 1), 1);
        close(reader);
        const Result r = finish(pid);
        EXPECT_EQ(r.status, 255) << "broken stderr " << broken_stderr;
        EXPECT_EQ(r.err, broken_stderr ? "" : "Cannot write output file <test0000.yuv>\n");
        EXPECT_TRUE(fs::is_fifo(work / "test0000.yuv")) << "broken stderr " << broken_stderr;
    }
}

} // namespace
