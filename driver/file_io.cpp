/*
 * Loops over read and write, advancing by what each call moved, until the block is done, the input
 * ends or a call fails with anything but EINTR.
 */
#include "file_io.h"

#include <cerrno>
#include <unistd.h>

long read_block(int fd, uint8_t* buf, long n)
{
    long got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, static_cast<size_t>(n - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // The count of bytes already read is lost here.
            return -1;
        }
        got += r;
    }
    return got;
}

bool write_block(int fd, const uint8_t* buf, long n)
{
    long put = 0;
    while (put < n) {
        const ssize_t w = write(fd, buf + put, static_cast<size_t>(n - put));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        put += w;
    }
    return true;
}
