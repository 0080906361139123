// The guard that every kernel test's over-read detection rests on: a read
// one byte beyond the buffer faults, in a child so that the fault shows as
// the child's death, and a stray write on the side away from the guard
// shows in untouched().
#include "page_guard.h"
#include "watched_fork.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

const ptrdiff_t page = sysconf(_SC_PAGESIZE);

// 0 when a child could read the byte at data() + at, the signal that
// ended it otherwise; -1 when it ended another way.
int read_in_a_child(size_t n, PageGuarded::Side side, ptrdiff_t at)
{
    PageGuarded b(n, side);
    const pid_t pid = watched_fork();
    if (pid == 0) {
        // A sanitizer's handler would turn the fault into an exit.
        signal(SIGSEGV, SIG_DFL);
        const uint8_t read = *static_cast<const volatile uint8_t*>(b.data() + at);
        (void)read;
        _exit(0);
    }
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid)
        return -1;
    if (WIFSIGNALED(wstatus))
        return WTERMSIG(wstatus);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? 0 : -1;
}

TEST(PageGuarded, AReadBeyondTheGuardedSideFaults)
{
    struct Case {
        const char* what;
        size_t n;
        PageGuarded::Side side;
        ptrdiff_t at;
        int ends_by; // 0: the read is allowed
    };
    const Case cases[] = {
        {"the last byte", 100, PageGuarded::at_end, 99, 0},
        {"one past the end", 100, PageGuarded::at_end, 100, SIGSEGV},
        {"one past the end of a whole page", static_cast<size_t>(page), PageGuarded::at_end, page, SIGSEGV},
        {"one past the end of nothing", 0, PageGuarded::at_end, 0, SIGSEGV},
        {"the first byte", 100, PageGuarded::at_start, 0, 0},
        {"one before the start", 100, PageGuarded::at_start, -1, SIGSEGV},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_in_a_child(c.n, c.side, c.at), c.ends_by) << c.what;
}

// Writes that the guard's pages cannot catch, in the slack of the pages
// around the buffer, and writes inside it, which are the buffer's own.
TEST(PageGuarded, AWriteOutsideTheBufferIsSeen)
{
    struct Case {
        const char* what;
        PageGuarded::Side side;
        size_t offset;
        ptrdiff_t at;
        bool seen;
    };
    const ptrdiff_t n = 100;
    const Case cases[] = {
        {"one before the start, at the end", PageGuarded::at_end, 0, -1, true},
        {"the first byte of the pages, at the end", PageGuarded::at_end, 0, n - page, true},
        {"one before the start, past an offset", PageGuarded::at_start, 8, -1, true},
        {"the first byte of the pages, past an offset", PageGuarded::at_start, 8, -8, true},
        {"one past the end, at the start", PageGuarded::at_start, 0, n, true},
        {"the last byte of the pages, at the start", PageGuarded::at_start, 0, page - 1, true},
        {"the first byte", PageGuarded::at_end, 0, 0, false},
        {"the last byte", PageGuarded::at_start, 8, n - 1, false},
    };
    for (const Case& c : cases) {
        PageGuarded b(static_cast<size_t>(n), c.side, c.offset);
        EXPECT_TRUE(b.untouched()) << c.what;
        b.data()[c.at] = static_cast<uint8_t>(~PageGuarded::filler);
        EXPECT_EQ(b.untouched(), !c.seen) << c.what;
    }
}

} // namespace
