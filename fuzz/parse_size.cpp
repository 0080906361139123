// parse_size against strtoll, which reads the same way (white space, a
// sign, decimal digits up to the first other character, 0 without any)
// and saturates where the number is too long: the input, up to its first
// NUL, is the text. parse_size must accept exactly the numbers that fit
// 32 bits, store strtoll's value, and leave the value alone otherwise.
#include "driver/args.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    errno = 0;
    const long long want = std::strtoll(text.c_str(), nullptr, 10);
    const bool fits = errno != ERANGE && want >= INT32_MIN && want <= INT32_MAX;
    constexpr int untouched = 0x5eed;
    int value = untouched;
    const bool parsed = parse_size(text.c_str(), &value);
    if (parsed != fits || value != (fits ? want : untouched))
        std::abort();
    return 0;
}
