// The driver's parts on their own, in this process.
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/output_file.h"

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
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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
    std::vector<int> all = {SIGABRT, SIGALRM,   SIGBUS,  SIGFPE,  SIGHUP, SIGILL,  SIGINT,   SIGKILL,
                            SIGPIPE, SIGPROF,   SIGQUIT, SIGSEGV, SIGSYS, SIGTERM, SIGTRAP,  SIGUSR1,
                            SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,  SIGPWR,  SIGSTKFLT};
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

} // namespace
