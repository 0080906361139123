// The driver's parts on their own, in this process: which signals it
// catches, held against what the system does with each, and what each step
// of a frame's output gives back when it fails.
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/output_file.h"
#include "watched_fork.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<char>;

Bytes read_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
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

enum class Default { ends, leaves_running, cannot_be_sent };

// What sig's default action does, as the system shows it: a child of this
// process resets sig to its default, unblocks it and raises it. A signal
// that stops the child leaves it running, stopped, until it is killed.
Default default_action(int sig)
{
    int running = -1;
    const pid_t pid = watched_fork(&running);
    if (pid == 0) {
        const rlimit no_core{0, 0};
        struct sigaction by_default {};
        by_default.sa_handler = SIG_DFL;
        sigset_t just_sig;
        sigemptyset(&just_sig);
        sigaddset(&just_sig, sig);
        setrlimit(RLIMIT_CORE, &no_core);
        sigaction(sig, &by_default, nullptr);
        sigprocmask(SIG_UNBLOCK, &just_sig, nullptr);
        show_running(running);
        _exit(raise(sig) == 0 ? 0 : 1);
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, WUNTRACED) != pid) {
        ADD_FAILURE() << "no child for signal " << sig;
        return Default::cannot_be_sent;
    }
    if (WIFSTOPPED(wstatus)) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return Default::leaves_running;
    }
    if (WIFSIGNALED(wstatus)) {
        EXPECT_EQ(WTERMSIG(wstatus), sig) << "the child of signal " << sig << " ended by another";
        return Default::ends;
    }
    if (WEXITSTATUS(wstatus) == 1)
        return Default::cannot_be_sent;
    // Only a death is the signal's doing: any exit but raise's own is not.
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the child of signal " << sig << " exited by itself";
    return Default::leaves_running;
}

// The C library keeps a signal for itself when it refuses even to say what
// the signal's action is.
bool kept_by_the_c_library(int sig)
{
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) != 0;
}

// Every signal whose default action ends the process, less SIGKILL, which
// cannot be caught, SIGPIPE and SIGXFSZ, which are failed writes, and the C
// library's own. Under user-mode emulation the last real-time signals are
// the emulator's, and cannot be sent; anywhere else every signal can.
TEST(FatalSignals, AreTheSignalsThatEndAProcessLessThreeAndTheCLibrarysOwn)
{
    ASSERT_EQ(default_action(SIGTERM), Default::ends);
    ASSERT_EQ(default_action(SIGCHLD), Default::leaves_running);
    const bool emulated = std::strlen(MORVELANT_EMULATOR) > 0;
    std::vector<int> kept;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        const std::string what = "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        if (kept_by_the_c_library(sig)) {
            kept.push_back(sig);
            EXPECT_NE(sigismember(&fatal_signals(), sig), 1) << what;
            continue;
        }
        const Default action = default_action(sig);
        if (action == Default::cannot_be_sent) {
            EXPECT_TRUE(emulated && sig > SIGRTMIN) << what << " cannot be sent";
            continue;
        }
        const bool caught = sig != SIGKILL && sig != SIGPIPE && sig != SIGXFSZ;
        EXPECT_EQ(sigismember(&fatal_signals(), sig) == 1, action == Default::ends && caught) << what;
    }
#if defined(__GLIBC__)
    // Those of its threads, below SIGRTMIN.
    EXPECT_EQ(kept, (std::vector<int>{32, 33}));
    EXPECT_EQ(SIGRTMIN, 34);
#endif
}

void fork_a_child_that_never_runs()
{
    const pid_t pid = watched_fork(nullptr, std::chrono::milliseconds(100));
    if (pid == 0)
        for (;;)
            pause();
    EXPECT_EQ(pid, -1);
}

// The tests' fork, which an emulator's child stuck before its first
// instruction must not hang: such a child is killed and forked again, a
// child that runs is never killed, and one that never runs fails the test.
// A child that finds no marker makes one holding its pid and stands still,
// as a stuck child does; one that finds it runs and exits with 7.
TEST(WatchedFork, StartsAgainAChildThatNeverRuns)
{
    std::string tmpl = (fs::temp_directory_path() / "morvelant-fork-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path marker = fs::path(tmpl) / "first";
    int running = -1;
    const pid_t pid = watched_fork(&running, std::chrono::milliseconds(200));
    if (pid == 0) {
        const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            show_running(running);
            _exit(7);
        }
        const std::string me = std::to_string(getpid());
        if (write(fd, me.data(), me.size()) != static_cast<ssize_t>(me.size()) || close(fd) != 0)
            _exit(1);
        for (;;)
            pause();
    }
    ASSERT_GT(pid, 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 7) << "the child that ran was not the one returned";
    std::ifstream first_pid(marker);
    pid_t first = 0;
    ASSERT_TRUE(first_pid >> first);
    EXPECT_NE(first, pid);
    EXPECT_EQ(kill(first, 0), -1) << "the stuck child is left running";
    fs::remove_all(tmpl);

    EXPECT_NONFATAL_FAILURE(fork_a_child_that_never_runs(), "no forked child ran");
}

// Each step of a frame's output on files made in a scratch folder, the
// working directory meanwhile, with in.yuv there as the input.
class OutputSteps : public ::testing::Test {
  protected:
    fs::path dir;
    fs::path was;
    std::unique_ptr<RunFiles> run = std::make_unique<RunFiles>();

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "morvelant-unit-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        was = fs::current_path();
        fs::current_path(dir);
        std::ofstream(dir / "in.yuv") << "input";
        ASSERT_EQ(stat((dir / "in.yuv").c_str(), &run->input), 0);
    }

    void TearDown() override
    {
        fs::current_path(was);
        fs::remove_all(dir);
    }

    // Frame run->frames written whole under its name, and counted.
    void write_whole_frame()
    {
        const std::string name = "test000" + std::to_string(run->frames) + ".yuv";
        OutputFile out;
        ASSERT_FALSE(failed(open_output(name.c_str(), *run, out)));
        const uint8_t frame[256] = {7};
        ASSERT_FALSE(failed(write_frame(out, frame, sizeof frame)));
        const SignalsBlocked blocked;
        ASSERT_FALSE(failed(close_output(blocked, out)));
        note_frame(*run, &out.file);
    }

    // The regular files below dir, links not followed.
    std::vector<std::string> regular_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (fs::is_regular_file(entry.symlink_status()))
                names.push_back(fs::relative(entry.path(), dir).string());
        return names;
    }
};

// A refused name gives back why, and leaves what was there as it was.
TEST_F(OutputSteps, AFailedOpenGivesItsMessageAndErrno)
{
    // A relative link in a folder points from there: past the folder's
    // name, this one's target fills the path buffer.
    const std::string long_target = "missing/" + std::string(PATH_MAX - 10, 'x');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in dir, what it points to
        bool directory;                                         // test0000.yuv is a folder
        const char* message;
        int error;
    };
    const Case cases[] = {
        {"a folder", {}, true, msg_open_output, EISDIR},
        {"the input", {{"test0000.yuv", "in.yuv"}}, false, msg_output_is_input, 0},
        {"a link into a missing folder", {{"test0000.yuv", "missing/test0000.yuv"}}, false, msg_open_output, ENOENT},
        {"a loop of links", {{"test0000.yuv", "hop.yuv"}, {"hop.yuv", "test0000.yuv"}}, false, msg_open_output, ELOOP},
        {"a dangling chain too long to follow",
         {{"test0000.yuv", "sub/hop.yuv"}, {"sub/hop.yuv", long_target}},
         false,
         msg_open_output,
         ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "sub");
        fs::remove_all(dir / "test0000.yuv");
        fs::remove(dir / "hop.yuv");
        fs::create_directory(dir / "sub");
        if (c.directory)
            fs::create_directory(dir / "test0000.yuv");
        for (const auto& [name, points_to] : c.links)
            fs::create_symlink(points_to, dir / name);
        OutputFile out;
        const Failure failure = open_output("test0000.yuv", *run, out);
        EXPECT_STREQ(failure.message, c.message) << c.what;
        EXPECT_EQ(failure.error, c.error) << c.what << ": " << strerror(failure.error);
        EXPECT_EQ(out.fd, -1) << c.what;
        for (const auto& [link, points_to] : c.links)
            EXPECT_EQ(fs::read_symlink(dir / link), points_to) << c.what;
        EXPECT_EQ(fs::file_size(dir / "in.yuv"), 5u) << c.what;
        EXPECT_EQ(regular_files(), std::vector<std::string>{"in.yuv"}) << c.what;
    }
}

// A device of the user's that fills up: the write says so, and the discard
// closes it and leaves the link.
TEST_F(OutputSteps, AFailedWriteGivesItsErrno)
{
    fs::create_symlink("/dev/full", dir / "test0000.yuv");
    OutputFile out;
    ASSERT_FALSE(failed(open_output("test0000.yuv", *run, out)));
    EXPECT_EQ(out.frame_path, nullptr);
    const uint8_t frame[256] = {};
    const Failure failure = write_frame(out, frame, sizeof frame);
    EXPECT_STREQ(failure.message, msg_write_output);
    EXPECT_EQ(failure.error, ENOSPC) << strerror(failure.error);
    const SignalsBlocked blocked;
    discard_output(blocked, out);
    EXPECT_EQ(out.fd, -1);
    EXPECT_EQ(fs::read_symlink(dir / "test0000.yuv"), "/dev/full");
}

// A close that fails takes the descriptor with it; the discard then empties
// the frame through its path, under every name it has, and removes it.
TEST_F(OutputSteps, AFailedCloseGivesItsErrnoAndTheFrameIsEmptiedThroughItsPath)
{
    const char* name = "test0000.yuv";
    OutputFile out;
    ASSERT_FALSE(failed(open_output(name, *run, out)));
    EXPECT_EQ(out.frame_path, name);
    const uint8_t frame[256] = {1, 2, 3};
    ASSERT_FALSE(failed(write_frame(out, frame, sizeof frame)));
    fs::create_hard_link(name, dir / "other.yuv");
    // Closed behind the step's back, so that its own close fails.
    ASSERT_EQ(close(out.fd), 0);

    const SignalsBlocked blocked;
    const Failure failure = close_output(blocked, out);
    EXPECT_STREQ(failure.message, msg_write_output);
    EXPECT_EQ(failure.error, EBADF) << strerror(failure.error);
    EXPECT_EQ(out.fd, -1);
    discard_output(blocked, out);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(fs::file_size(dir / "other.yuv"), 0u);
}

// Waits until a file made now gets a later change time than path has, so
// that the filesystem's clock tells the two apart whatever its grain.
void wait_past_change_of(const fs::path& path)
{
    struct stat then;
    ASSERT_EQ(stat(path.c_str(), &then), 0);
    const fs::path probe = path.string() + ".probe";
    for (int tries = 0; tries < 300; ++tries) {
        std::ofstream(probe) << "probe";
        struct stat now;
        ASSERT_EQ(stat(probe.c_str(), &now), 0);
        fs::remove(probe);
        if (now.st_ctim.tv_sec != then.st_ctim.tv_sec || now.st_ctim.tv_nsec != then.st_ctim.tv_nsec)
            return;
        usleep(10'000);
    }
    FAIL() << "the clock of " << path << " stands still";
}

// Over an earlier run's files, no earlier name is looked up, whatever the
// filter lets through: those files changed before this run's first frame.
TEST_F(OutputSteps, ARerunLooksUpNoEarlierName)
{
    for (const char* name : {"test0000.yuv", "test0001.yuv", "test0002.yuv", "test0003.yuv"})
        std::ofstream(dir / name) << "an earlier run's frame";
    wait_past_change_of(dir / "test0003.yuv");
    for (int k = 0; k < 4; ++k) {
        std::fill(std::begin(run->written), std::end(run->written), ~uint64_t{0});
        write_whole_frame();
    }
    EXPECT_EQ(run->frames, 4);
    EXPECT_EQ(run->lookups, 0);
}

// Which files the earlier names are looked up for, the filter letting every
// file through or none: the cost of a file that cannot be the run's does
// not grow with the frames, here a million of them.
TEST_F(OutputSteps, OnlyAFileChangedDuringTheRunIsLookedUp)
{
    std::ofstream(dir / "found.yuv") << "a file";
    struct stat found;
    ASSERT_EQ(stat("found.yuv", &found), 0);
    auto shifted = [](struct timespec t, long ns) {
        t.tv_nsec += ns;
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1'000'000'000;
            --t.tv_sec;
        } else if (t.tv_nsec >= 1'000'000'000) {
            t.tv_nsec -= 1'000'000'000;
            ++t.tv_sec;
        }
        return t;
    };
    struct Case {
        const char* what;
        dev_t device;
        struct timespec first_change;
        bool untracked;
        uint64_t filter; // every word of the filter
        int frames;
        long lookups;
    };
    constexpr uint64_t all = ~uint64_t{0};
    const Case cases[] = {
        {"changed before the run's first change there", found.st_dev, shifted(found.st_ctim, 1), false, all, 1'000'000,
         0},
        {"on a filesystem without the run's frames", found.st_dev + 1, shifted(found.st_ctim, -1), false, all,
         1'000'000, 0},
        {"changed just as the run's first change there", found.st_dev, found.st_ctim, false, all, 100, 100},
        {"changed after the run's first change there", found.st_dev, shifted(found.st_ctim, -1), false, all, 100, 100},
        {"on a filesystem past those tracked", found.st_dev + 1, shifted(found.st_ctim, -1), true, all, 100, 100},
        {"changed during the run, but not in the filter", found.st_dev, shifted(found.st_ctim, -1), false, 0, 1'000'000,
         0},
    };
    for (const Case& c : cases) {
        RunFiles& r = *run;
        std::fill(std::begin(r.written), std::end(r.written), c.filter);
        r.frames = c.frames;
        r.lookups = 0;
        r.filesystems = 1;
        r.first_change[0] = {c.device, c.first_change};
        r.untracked = c.untracked;
        EXPECT_FALSE(earlier_frame(found, r)) << c.what;
        EXPECT_EQ(r.lookups, c.lookups) << c.what;
    }
}

// A regular file as note_frame and earlier_frame see it: its identity and
// its change time, nothing else.
struct stat frame_file(dev_t device, ino_t inode, time_t seconds)
{
    struct stat st = {};
    st.st_dev = device;
    st.st_ino = inode;
    st.st_mode = S_IFREG | 0644;
    st.st_ctim = {seconds, 0};
    return st;
}

// What note_frame keeps of the frames' files: the earliest change on each
// filesystem, even when the clock steps back between frames, and, once
// the frames are on more filesystems than it tracks, that the others may
// hold any of them. The frames here are stats alone; their names hold
// nothing, so every look-up is counted and finds no file.
TEST_F(OutputSteps, NoteFrameKeepsTheEarliestChangeOfEachFilesystem)
{
    RunFiles& r = *run;
    auto note = [&](dev_t device, ino_t inode, time_t seconds) {
        const struct stat st = frame_file(device, inode, seconds);
        note_frame(r, &st);
    };
    note(1, 10, 2000);
    note(1, 11, 1000); // the clock stepped back
    std::fill(std::begin(r.written), std::end(r.written), ~uint64_t{0});
    r.lookups = 0;
    EXPECT_FALSE(earlier_frame(frame_file(1, 99, 1500), r));
    EXPECT_EQ(r.lookups, r.frames) << "a file changed after the step back is looked up";
    r.lookups = 0;
    EXPECT_FALSE(earlier_frame(frame_file(1, 99, 999), r));
    EXPECT_EQ(r.lookups, 0) << "a file changed before every frame is not";

    for (dev_t device = 2; device <= tracked_filesystems; ++device)
        note(device, 10, 2000);
    r.lookups = 0;
    EXPECT_FALSE(earlier_frame(frame_file(tracked_filesystems + 1, 99, 999), r));
    EXPECT_EQ(r.lookups, 0) << "a filesystem without the run's frames, all of them tracked";
    note(tracked_filesystems + 1, 10, 2000);
    std::fill(std::begin(r.written), std::end(r.written), ~uint64_t{0});
    r.lookups = 0;
    EXPECT_FALSE(earlier_frame(frame_file(tracked_filesystems + 2, 99, 999), r));
    EXPECT_EQ(r.lookups, r.frames) << "a filesystem past those tracked";
}

// After 100,000 frames on one filesystem, all changed at one instant, the
// filter alone stands between each other file changed then and a look-up
// under every earlier name: it lets through fewer than one in a thousand
// (about one in 2,000 with both of a file's bits). One name stands for
// the earlier ones here, so each file let through costs one look-up.
TEST_F(OutputSteps, TheFilterLetsFewOtherFilesThrough)
{
    constexpr int frames = 100'000, others = 100'000;
    RunFiles& r = *run;
    for (int k = 0; k < frames; ++k) {
        const struct stat st = frame_file(1, 1 + k, 1000);
        note_frame(r, &st);
    }
    r.frames = 1;
    int found = 0;
    for (int k = 0; k < others; ++k)
        found += earlier_frame(frame_file(1, 1 + frames + k, 1000), r);
    EXPECT_EQ(found, 0);
    EXPECT_LT(r.lookups, others / 1000) << "files let through, of " << others;
}

} // namespace

namespace {

// A later name that leads to an earlier frame's file, by a hard link or a
// symlink, is refused and changes nothing. A file that the filter lets
// through, but that no earlier name leads to, is taken.
TEST_F(OutputSteps, ALaterNameOfAnEarlierFramesFileIsRefused)
{
    write_whole_frame();
    const Bytes frame0 = read_bytes(dir / "test0000.yuv");
    for (const bool symbolic : {false, true}) {
        fs::remove(dir / "test0001.yuv");
        if (symbolic)
            fs::create_symlink("test0000.yuv", dir / "test0001.yuv");
        else
            fs::create_hard_link(dir / "test0000.yuv", dir / "test0001.yuv");
        OutputFile out;
        const Failure failure = open_output("test0001.yuv", *run, out);
        EXPECT_STREQ(failure.message, msg_output_is_earlier_frame) << "symbolic " << symbolic;
        EXPECT_EQ(failure.error, 0) << "symbolic " << symbolic;
        EXPECT_EQ(read_bytes(dir / "test0000.yuv"), frame0) << "symbolic " << symbolic;
        // Taken, it would hold its lock against the next try.
        EXPECT_EQ(out.fd, -1);
        if (out.fd >= 0)
            close(out.fd);
    }

    fs::remove(dir / "test0001.yuv");
    std::ofstream(dir / "test0001.yuv") << "an earlier run's frame";
    std::fill(std::begin(run->written), std::end(run->written), ~uint64_t{0});
    OutputFile out;
    EXPECT_FALSE(failed(open_output("test0001.yuv", *run, out)));
    const SignalsBlocked blocked;
    EXPECT_FALSE(failed(close_output(blocked, out)));
    EXPECT_EQ(fs::file_size(dir / "test0001.yuv"), 0u);
}

} // namespace
