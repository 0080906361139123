/*
 * Packs three planes into UYVY bytewise: output bytes 0 to 3 take cb, luma, cr, luma.
 */
#include "frame_layout.h"

void pack_uyvy(const uint8_t *luma, const uint8_t *cb, const uint8_t *cr, uint8_t *out, int horz, int vert)
{
    const int n = 2 * horz * vert;
    for (int k = 0; k < n; ++k) {
        if (k & 1)
            out[k] = *luma++;
        else if ((k & 3) == 0)
            out[k] = *cb++;
        else
            out[k] = *cr++;
    }
}
