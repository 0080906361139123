/* A 4x2 picture converted through padded rows; exits 0 when it gets the
 * program's bytes and the library refuses an odd width. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <morvelant.h>

int main(void)
{
    const uint8_t y[2][6] = {{10, 11, 12, 13}, {20, 21, 22, 23}}; /* rows of 4, stride 6 */
    const uint8_t cb[2] = {100, 101}, cr[2] = {200, 201};
    const uint8_t want[2][8] = {{100, 10, 200, 11, 101, 12, 201, 13}, {100, 20, 200, 21, 101, 22, 201, 23}};
    uint8_t out[2][8];

    if (morvelant_i420_to_uyvy(y[0], 6, cb, 2, cr, 2, out[0], 8, 4, 2) != 0 || memcmp(out, want, sizeof out) != 0)
        return 1;
    if (morvelant_i420_to_uyvy(y[0], 6, cb, 2, cr, 2, out[0], 8, 3, 2) != -EINVAL)
        return 1;
    printf("morvelant %d.%d.%d\n", MORVELANT_VERSION_MAJOR, MORVELANT_VERSION_MINOR, MORVELANT_VERSION_PATCH);
    return morvelant_version() == MORVELANT_VERSION_MAJOR * 10000 + MORVELANT_VERSION_MINOR * 100 + MORVELANT_VERSION_PATCH ? 0 : 1;
}
