// Preloaded into a run of the program: a fault at one call, named by
// MORVELANT_FAULT as <call>:<n>:<what>, or two at two calls, the second
// after a + (not a comma, which splits an emulator's list of variables).
// The n-th call of that kind is made as usual (a write puts out only the
// first half of its bytes, a short write) and then, as <what> says:
//   a signal number  raises that signal, then returns the call's result
//   eio              fails with EIO instead (a close still closes)
//   eio<signal>      fails with EIO, and raises that signal first
//   deep             recurses until the stack runs out
// The calls: open (every one), create (every open with O_CREAT that
// succeeds), write, close, ftruncate, fstat, flock, unlink, readlink; each
// under its large-file name too, fstat under the name a 32-bit build with
// a 64-bit time_t calls, and readlink under a fortified build's. The
// preload defines every name itself, so it reads the C library's plain
// declarations, whatever the build defines for the program.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
// Checked calls would come as inline wrappers of the names it defines.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fault {
    char call[16] = "";
    int n = 0;
    char what[16] = "";
    int seen = 0;
};

struct Faults {
    Fault at[2];
};

Faults& faults()
{
    static Faults f = [] {
        Faults parsed;
        if (const char* wanted = std::getenv("MORVELANT_FAULT"))
            std::sscanf(wanted, "%15[a-z]:%d:%15[a-z0-9]+%15[a-z]:%d:%15[a-z0-9]", parsed.at[0].call, &parsed.at[0].n,
                        parsed.at[0].what, parsed.at[1].call, &parsed.at[1].n, parsed.at[1].what);
        return parsed;
    }();
    return f;
}

// The next definition of the call, in the C library (or a sanitizer's
// runtime before it).
template <typename Call> Call next(const char* name) { return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name)); }

using Open = int (*)(const char*, int, ...);

struct Calls {
    ssize_t (*write)(int, const void*, size_t) = next<decltype(write)>("write");
    int (*close)(int) = next<decltype(close)>("close");
    Open open = next<Open>("open");
    Open open64 = next<Open>("open64");
    int (*ftruncate)(int, off_t) = next<decltype(ftruncate)>("ftruncate");
    int (*ftruncate64)(int, off64_t) = next<decltype(ftruncate64)>("ftruncate64");
    int (*fstat)(int, struct stat*) = next<decltype(fstat)>("fstat");
    int (*fstat64)(int, struct stat64*) = next<decltype(fstat64)>("fstat64");
    int (*fstat64_time64)(int, void*) = next<decltype(fstat64_time64)>("__fstat64_time64");
    int (*flock)(int, int) = next<decltype(flock)>("flock");
    int (*unlink)(const char*) = next<decltype(unlink)>("unlink");
    ssize_t (*readlink)(const char*, char*, size_t) = next<decltype(readlink)>("readlink");
    ssize_t (*readlink_chk)(const char*, char*, size_t, size_t) = next<decltype(readlink_chk)>("__readlink_chk");
};

const Calls& calls()
{
    static const Calls found;
    return found;
}

// Both read as the library loads: the program's handler makes these calls
// too, and a lookup inside a signal handler is not safe (under user-mode
// emulation of x86-64 it crashes).
__attribute__((constructor)) void prepare()
{
    calls();
    faults();
}

// Never returns: each level keeps a frame the compiler cannot drop.
int dive(volatile int* depth)
{
    volatile char frame[512];
    *depth = *depth + 1;
    frame[0] = static_cast<char>(*depth);
    if (*depth < 0)
        return 0;
    return dive(depth) + frame[0];
}

// The fault for which this is the call that faults, or null; a stack
// overflow happens here.
const Fault* strikes(const char* call)
{
    for (Fault& f : faults().at) {
        if (std::strcmp(f.call, call) != 0 || ++f.seen != f.n)
            continue;
        if (std::strcmp(f.what, "deep") == 0) {
            volatile int depth = 0;
            dive(&depth);
        }
        return &f;
    }
    return nullptr;
}

bool fails_with_eio(const Fault& f) { return std::strncmp(f.what, "eio", 3) == 0; }

// The rest of the fault, once the call is made: an EIO failure, the
// signal, or both.
template <typename Result> Result after(const Fault& f, Result result)
{
    if (!fails_with_eio(f)) {
        raise(std::atoi(f.what));
        return result;
    }
    if (f.what[3] != '\0')
        raise(std::atoi(f.what + 3));
    errno = EIO;
    return -1;
}

// real(cut) makes the call, cut short when cut is true. An EIO failure
// skips the call, except for a close, which closes all the same.
template <typename Real> auto hooked(const char* call, Real real) -> decltype(real(false))
{
    const Fault* f = strikes(call);
    if (f == nullptr)
        return real(false);
    if (fails_with_eio(*f) && std::strcmp(call, "close") != 0)
        return after(*f, decltype(real(false)){-1});
    return after(*f, real(true));
}

int open_with(Open real, const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    const int fd = hooked("open", [&](bool) { return real(path, flags, mode); });
    if (fd >= 0 && (flags & O_CREAT) != 0)
        if (const Fault* f = strikes("create"))
            return after(*f, fd);
    return fd;
}

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count)
{
    return hooked("write", [&](bool cut) { return calls().write(fd, buf, cut ? count / 2 : count); });
}

extern "C" int close(int fd)
{
    return hooked("close", [&](bool) { return calls().close(fd); });
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_with(calls().open, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_with(calls().open64, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int ftruncate(int fd, off_t length)
{
    return hooked("ftruncate", [&](bool) { return calls().ftruncate(fd, length); });
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    return hooked("ftruncate", [&](bool) { return calls().ftruncate64(fd, length); });
}

extern "C" int fstat(int fd, struct stat* st)
{
    return hooked("fstat", [&](bool) { return calls().fstat(fd, st); });
}

extern "C" int fstat64(int fd, struct stat64* st)
{
    return hooked("fstat", [&](bool) { return calls().fstat64(fd, st); });
}

extern "C" int __fstat64_time64(int fd, void* st)
{
    return hooked("fstat", [&](bool) { return calls().fstat64_time64(fd, st); });
}

extern "C" int flock(int fd, int operation)
{
    return hooked("flock", [&](bool) { return calls().flock(fd, operation); });
}

extern "C" int unlink(const char* path)
{
    return hooked("unlink", [&](bool) { return calls().unlink(path); });
}

extern "C" ssize_t readlink(const char* path, char* buf, size_t size)
{
    return hooked("readlink", [&](bool) { return calls().readlink(path, buf, size); });
}

// What a fortified build calls.
extern "C" ssize_t __readlink_chk(const char* path, char* buf, size_t size, size_t room)
{
    return hooked("readlink", [&](bool) { return calls().readlink_chk(path, buf, size, room); });
}
