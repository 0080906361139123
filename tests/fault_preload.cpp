// Preloaded into a run of the program: one fault at one system call, named
// by MORVELANT_FAULT as <call>:<n>[:<signal>]:
//   write:N:S   the N-th write puts out the first half of its bytes, raises
//               S, and returns the count it put out (a short write)
//   close:N:S   the N-th close closes, then raises S
//   eio:N       the N-th close closes, then fails with EIO
//   create:N:S  the N-th open that creates or may create a file succeeds,
//               then raises S
// The calls themselves go straight to the kernel.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Fault {
    char call[16] = "";
    int n = 0;
    int sig = 0;
    int seen = 0;
};

Fault& fault()
{
    static Fault f = [] {
        Fault parsed;
        if (const char* wanted = std::getenv("MORVELANT_FAULT"))
            std::sscanf(wanted, "%15[a-z]:%d:%d", parsed.call, &parsed.n, &parsed.sig);
        return parsed;
    }();
    return f;
}

// True when this is the call that faults.
bool strikes(const char* call) { return std::strcmp(fault().call, call) == 0 && ++fault().seen == fault().n; }

int open_at(const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (fd >= 0 && (flags & O_CREAT) != 0 && strikes("create"))
        raise(fault().sig);
    return fd;
}

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count)
{
    if (!strikes("write"))
        return syscall(SYS_write, fd, buf, count);
    const ssize_t put = syscall(SYS_write, fd, buf, count / 2);
    raise(fault().sig);
    return put;
}

extern "C" int close(int fd)
{
    const int r = static_cast<int>(syscall(SYS_close, fd));
    if (strikes("close"))
        raise(fault().sig);
    else if (strikes("eio")) {
        errno = EIO;
        return -1;
    }
    return r;
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_at(path, flags, args);
    va_end(args);
    return fd;
}

// The same call under its large-file name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
