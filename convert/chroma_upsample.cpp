#include "chroma_upsample.h"

#include <cstdlib>

uint8_t* Clip = nullptr;

bool init_clip()
{
    auto* block = static_cast<uint8_t*>(std::malloc(1024));
    if (block == nullptr)
        return false;
    Clip = block + 384;
    for (int i = -384; i < 640; ++i)
        Clip[i] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    return true;
}

void upsample_chroma_c(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
    const int w2 = horz >> 1;
    const int h2 = vert >> 1;
    auto x = [&](int i, int r) -> int {
        r = r < 0 ? 0 : r > h2 - 1 ? h2 - 1 : r;
        return src[w2 * r + i];
    };
    for (int i = 0; i < w2; ++i) {
        for (int j = 0; j < h2; ++j) {
            const int s0 = 3 * x(i, j - 3) - 16 * x(i, j - 2) + 67 * x(i, j - 1) + 227 * x(i, j) - 32 * x(i, j + 1) +
                           7 * x(i, j + 2);
            const int s1 = 7 * x(i, j - 2) - 32 * x(i, j - 1) + 227 * x(i, j) + 67 * x(i, j + 1) - 16 * x(i, j + 2) +
                           3 * x(i, j + 3);
            dst[w2 * (2 * j) + i] = Clip[(s0 + 128) >> 8];
            dst[w2 * (2 * j + 1) + i] = Clip[(s1 + 128) >> 8];
        }
    }
}

void upsample_chroma(const uint8_t* src, uint8_t* dst, int horz, int vert)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        upsample_chroma_avx2(src, dst, horz, vert);
    else
        upsample_chroma_sse2(src, dst, horz, vert);
#else
    upsample_chroma_c(src, dst, horz, vert);
#endif
}
