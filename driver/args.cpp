/*
 * Parses a signed decimal by hand, checking the range after every digit and storing only on
 * success.
 */
#include "args.h"

#include <cctype>
#include <cstdint>

bool parse_size(const char* text, int* value)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // One past INT32_MAX so that INT32_MIN still parses.
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    int64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        // At most 2147483648 comes in here, so ten times that plus a digit fits 64 bits.
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}
