// Every vector kernel against its scalar reference, byte for byte, over many
// shapes, with guard bytes around each destination.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
enum class Fill { random, extremes };

// src is sized exactly, so a sanitizer build catches any read past it.
Bytes plane(size_t n, Fill fill, std::mt19937& rng)
{
    Bytes p(n);
    for (uint8_t& b : p)
        b = fill == Fill::random ? static_cast<uint8_t>(rng()) : (rng() & 1 ? 255 : 0);
    return p;
}

constexpr size_t guard = 64;
constexpr uint8_t guard_byte = 0xA5;

// A destination of n bytes with guards on both sides.
struct Guarded {
    Bytes buf;
    explicit Guarded(size_t n) : buf(n + 2 * guard, guard_byte) {}
    uint8_t* data() { return buf.data() + guard; }
    Bytes body() const { return Bytes(buf.begin() + guard, buf.end() - guard); }
    bool guards_intact() const
    {
        for (size_t i = 0; i < guard; ++i)
            if (buf[i] != guard_byte || buf[buf.size() - 1 - i] != guard_byte)
                return false;
        return true;
    }
};

std::vector<std::pair<int, int>> shapes()
{
    std::vector<std::pair<int, int>> s;
    // Every chroma width from 1 to 150 covers each remainder of a 16- and
    // 32-column step several times; odd luma sizes too.
    for (int horz = 2; horz <= 301; ++horz)
        for (const int vert : {2, 3, 4, 6, 8, 10, 12, 14, 16, 75, 200})
            s.emplace_back(horz, vert);
    s.emplace_back(1920, 1088);
    s.emplace_back(1920, 1080);
    return s;
}

class Kernels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_clip()); }
};

TEST_F(Kernels, UpsamplersMatchTheReference)
{
    std::mt19937 rng(20261222);
    for (const KernelVariant& k : kernel_variants()) {
        if (!k.runs_here || k.upsample == upsample_chroma_c)
            continue;
        for (const auto& [horz, vert] : shapes()) {
            for (const Fill fill : {Fill::random, Fill::extremes}) {
                const size_t w2 = horz >> 1, h2 = vert >> 1;
                const Bytes src = plane(w2 * h2, fill, rng);
                Guarded want(w2 * 2 * h2), got(w2 * 2 * h2);
                upsample_chroma_c(src.data(), want.data(), horz, vert);
                k.upsample(src.data(), got.data(), horz, vert);
                ASSERT_TRUE(got.guards_intact()) << k.name << " " << horz << "x" << vert;
                ASSERT_EQ(got.body(), want.body()) << k.name << " " << horz << "x" << vert;
            }
        }
    }
}

TEST_F(Kernels, PackersMatchTheReference)
{
    std::mt19937 rng(122026);
    for (const KernelVariant& k : kernel_variants()) {
        if (!k.runs_here || k.pack == pack_uyvy_c)
            continue;
        for (const auto& [horz, vert] : shapes()) {
            // The packer reads up to half the luma samples, rounded up, of
            // each chroma plane.
            const size_t samples = size_t(horz) * vert, chroma = (samples + 1) / 2;
            const Bytes luma = plane(samples, Fill::random, rng);
            const Bytes cb = plane(chroma, Fill::random, rng), cr = plane(chroma, Fill::random, rng);
            Guarded want(2 * samples), got(2 * samples);
            pack_uyvy_c(luma.data(), cb.data(), cr.data(), want.data(), horz, vert);
            k.pack(luma.data(), cb.data(), cr.data(), got.data(), horz, vert);
            ASSERT_TRUE(got.guards_intact()) << k.name << " " << horz << "x" << vert;
            ASSERT_EQ(got.body(), want.body()) << k.name << " " << horz << "x" << vert;
        }
    }
}

} // namespace
