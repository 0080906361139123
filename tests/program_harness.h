/*
 * Runs the built program as a process, in a scratch working directory of
 * its own, and reads back what it left.
 *
 * A test of the Program fixture starts the program with start(args, how)
 * and waits for it with finish(pid), or does both with run(args, how); a
 * run that its fault or the test stops is waited for with stops(pid). The
 * Result holds how the run ended, an exit with its status or a death by a
 * signal, which no exit status stands in for, and standard output and
 * standard error. Launch says how a run is started beyond its arguments:
 * a file size limit, a broken standard stream, a preloaded library or
 * fault (fault_preload.cpp), a signal ignored or blocked and pending from
 * the start, a umask. A run that hangs is killed after run_patience, and
 * the test fails with a message; a run left behind by a failed test is
 * killed in TearDown. In a cross build the program runs under the tests'
 * emulator.
 * Needs MORVELANT_BIN, MORVELANT_EMULATOR and FAULT_PRELOAD_LIB defined.
 */
#pragma once

#include "program_fixtures.h"
#include "watched_fork.h"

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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// An exit with status 128 + N is not a death by signal N: only the death
// leaves a core dump and stops a shell loop around the run.
struct Ending {
    int exit_status; // as the shell sees it, when signal is 0
    int signal;      // the signal that ended the run, or 0
    bool operator==(const Ending&) const = default;
};

inline Ending exited(int status) { return {status, 0}; }
inline Ending killed_by(int sig) { return {0, sig}; }

inline std::ostream& operator<<(std::ostream& o, const Ending& e)
{
    if (e.signal != 0)
        return o << "death by signal " << e.signal << " (" << strsignal(e.signal) << ")";
    return o << "exit with status " << e.exit_status;
}

struct Result {
    Ending ending;
    std::string out;
    std::string err;
};

inline Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const fs::path& p, const Bytes& data)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// How a run is started, beyond its arguments. Every run has core dumps off.
struct Launch {
    long file_size_limit = -1;           // RLIMIT_FSIZE for the run, when not negative
    bool broken_stdout = false;          // standard output a pipe without a reader
    bool broken_stderr = false;          // standard error a pipe without a reader
    const char* preload = nullptr;       // LD_PRELOAD for the run
    std::string fault = "";              // a fault of fault_preload.cpp, preloaded
    int ignored = 0;                     // a signal ignored from the start, if not 0
    int pending = 0;                     // a signal blocked and pending at the start, if not 0
    int umask = -1;                      // the run's umask, when not negative
    const char* program = MORVELANT_BIN; // what runs, under the emulator if there is one
};

// How long a test waits for the program at a FIFO before it gives up, and
// for a whole run to end: well within ctest's limit, so that a run that
// hangs fails with a message, and long enough for the slowest emulated one.
inline constexpr auto patience = std::chrono::seconds(5);
inline constexpr auto run_patience = std::chrono::seconds(60);

// The file to execute for a command word, found on PATH as a shell would.
inline std::string on_path(const std::string& word)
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
template <typename Done> bool within_patience(Done done, const std::string& what, std::chrono::seconds limit = patience)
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
inline int open_fifo(const fs::path& fifo, int flags)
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
inline ssize_t read_fifo(int fd, void* buf, size_t n)
{
    pollfd ready{fd, POLLIN, 0};
    if (!within_patience([&] { return poll(&ready, 1, 0) > 0; }, "the program writing more"))
        return -1;
    return read(fd, buf, n);
}

// Bytes still in a pipe, unread.
inline int queued(int fd)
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
            const auto same_name = [&](const std::string& a) {
                return v.substr(0, v.find('=') + 1) == a.substr(0, a.find('=') + 1);
            };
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

        const pid_t pid = watched_fork();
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
            // A blocked signal stays blocked, and pending, across the exec.
            sigset_t just_pending;
            sigemptyset(&just_pending);
            if (how.pending != 0 && (sigaddset(&just_pending, how.pending) != 0 ||
                                     sigprocmask(SIG_BLOCK, &just_pending, nullptr) != 0 || raise(how.pending) != 0))
                _exit(125);
            execve(argv[0], argv.data(), envp.data());
            _exit(122);
        }
        for (const int writer : {broken_out[1], broken_err[1]})
            if (writer >= 0)
                close(writer);
        if (pid > 0)
            running.push_back(pid);
        return pid;
    }

    // A run that has not ended within limit is killed, and so ends by
    // SIGKILL.
    Result finish(pid_t pid, std::chrono::seconds limit = run_patience)
    {
        // No run started: a pid of -1 would wait for, and kill, everything.
        if (pid <= 0)
            return {exited(-1), "", "no run started"};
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
        const Ending ending = WIFSIGNALED(wstatus) ? killed_by(WTERMSIG(wstatus)) : exited(WEXITSTATUS(wstatus));
        return {ending, std::string(o.begin(), o.end()), err};
    }

    Result run(const std::vector<std::string>& args, const Launch& how = {}) { return finish(start(args, how)); }

    // Waits for a run to stop, by its fault's SIGSTOP or the test's: false,
    // after a failure, when it ends instead, or runs on past run_patience
    // (TearDown then kills it).
    bool stops(pid_t pid)
    {
        int wstatus = 0;
        if (!within_patience([&] { return waitpid(pid, &wstatus, WUNTRACED | WNOHANG) != 0; }, "the run stopping",
                             run_patience))
            return false;
        if (WIFSTOPPED(wstatus))
            return true;
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
        ADD_FAILURE() << "the run ended instead of stopping";
        return false;
    }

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

// True when the process has path open.
inline bool has_open(pid_t pid, const fs::path& path)
{
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        std::error_code unreadable;
        if (fs::read_symlink(fd.path(), unreadable) == path)
            return true;
    }
    return false;
}

// True when the process sleeps in a system call.
inline bool asleep(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(stat_file), {});
    const size_t end_of_name = stat.rfind(") ");
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] == 'S';
}
