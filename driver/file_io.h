/*
 * Whole-block file transfers on POSIX descriptors.
 *
 * read_block reads until n bytes arrived or the input ended, and returns
 * the count (less than n only at the end of the input), or -1 on a read
 * error. write_block writes all n bytes and returns false if any write
 * failed. A failure leaves errno as the failed call set it. Both retry
 * after a signal, and carry on after a partial transfer, as pipes and slow
 * devices give them.
 */
#pragma once

#include <cstdint>

long read_block(int fd, uint8_t* buf, long n);

bool write_block(int fd, const uint8_t* buf, long n);
