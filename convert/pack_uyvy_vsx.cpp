// VSX form of pack_uyvy, for every ppc64el processor. The planes have no
// row padding, so a frame packs as one run: every 32 luma samples take 16
// cb and 16 cr samples, whole vectors each, and give 64 output bytes.
#include "frame_layout.h"

#include <altivec.h>

void pack_uyvy_vsx(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    using u8x16 = __vector unsigned char;
    const long samples = long{horz} * vert;
    long n = 0;
    for (; n + 32 <= samples; n += 32) {
        const u8x16 u = vec_xl(0, cb + n / 2), v = vec_xl(0, cr + n / 2);
        const u8x16 y0 = vec_xl(0, luma + n), y1 = vec_xl(16, luma + n);
        const u8x16 uv0 = vec_mergeh(u, v), uv1 = vec_mergel(u, v);
        vec_xst(vec_mergeh(uv0, y0), 0, out + 2 * n);
        vec_xst(vec_mergel(uv0, y0), 16, out + 2 * n);
        vec_xst(vec_mergeh(uv1, y1), 32, out + 2 * n);
        vec_xst(vec_mergel(uv1, y1), 48, out + 2 * n);
    }
    pack_uyvy_run(luma + n, cb + n / 2, cr + n / 2, out + 2 * n, 2 * (samples - n));
}
