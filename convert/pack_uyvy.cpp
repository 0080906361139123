/*
 * Scalar packers sharing one byte walk: the reference runs it over the whole frame, the generic
 * form only over what its pair loop leaves.
 */
#include "frame_layout.h"

void pack_uyvy_run(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, long n)
{
    for (long k = 0; k < n; ++k) {
        if (k & 1)
            out[k] = *luma++;
        else if ((k & 3) == 0)
            out[k] = *cb++;
        else
            out[k] = *cr++;
    }
}

void pack_uyvy_c(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    // 2L comes first so that the whole product is computed in long.
    pack_uyvy_run(luma, cb, cr, out, 2L * horz * vert);
}

// One pixel pair per step, stores in output order; compilers turn it into
// interleaving vector stores.
void pack_uyvy_generic(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int horz, int vert)
{
    const long samples = long{horz} * vert;
    const long pairs = samples / 2;
    for (long c = 0; c < pairs; ++c) {
        out[4 * c] = cb[c];
        out[4 * c + 1] = luma[2 * c];
        out[4 * c + 2] = cr[c];
        out[4 * c + 3] = luma[2 * c + 1];
    }
    // Empty for an even sample count; 3 x 3 gives 9 samples, 4 pairs and a 2-byte tail, cb then
    // luma.
    pack_uyvy_run(luma + 2 * pairs, cb + pairs, cr + pairs, out + 4 * pairs, 2 * (samples - 2 * pairs));
}
