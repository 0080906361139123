// NEON form of pack_uyvy: a de-interleaving load splits 32 luma samples
// into even and odd ones, and an interleaving store of four registers
// writes them beside 16 cb and 16 cr samples as 64 output bytes.
#include "frame_layout.h"

#include <arm_neon.h>

void pack_uyvy_neon(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    const long samples = long{horz} * vert;
    // Pointers that step on their own let every load and store take its
    // address with a post-increment: six instructions per 64 bytes.
    for (long steps = samples / 32; steps > 0; --steps) {
        const uint8x16x2_t y = vld2q_u8(luma);
        uint8x16x4_t group;
        group.val[0] = vld1q_u8(cb);
        group.val[1] = y.val[0];
        group.val[2] = vld1q_u8(cr);
        group.val[3] = y.val[1];
        vst4q_u8(out, group);
        luma += 32;
        cb += 16;
        cr += 16;
        out += 64;
    }
    pack_uyvy_run(luma, cb, cr, out, 2 * (samples % 32));
}
