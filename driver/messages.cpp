#include "messages.h"

#include <cstring>

namespace {

// The letter of a control character's C escape, or 0 where it has none
// (the terminator, too, which strchr finds, matches letters' own).
char escape_letter(unsigned char c)
{
    static constexpr char controls[] = "\a\b\t\n\v\f\r";
    static constexpr char letters[] = "abtnvfr";
    const char* at = std::strchr(controls, c);
    return at != nullptr ? letters[at - controls] : 0;
}

} // namespace

const char* shown(Shown& buffer, const char* text)
{
    char* out = buffer.text;
    // Room for the longest escape and the terminator.
    char* const last = buffer.text + sizeof buffer.text - 5;
    for (; *text != '\0' && out < last; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (c >= 0x20 && c != 0x7f) {
            *out++ = static_cast<char>(c);
        } else if (const char letter = escape_letter(c)) {
            *out++ = '\\';
            *out++ = letter;
        } else {
            *out++ = '\\';
            *out++ = static_cast<char>('0' + (c >> 6));
            *out++ = static_cast<char>('0' + (c >> 3 & 7));
            *out++ = static_cast<char>('0' + (c & 7));
        }
    }
    *out = '\0';
    return buffer.text;
}
