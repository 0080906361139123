#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class Convert : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_clip()); }
};

TEST_F(Convert, ClipSaturatesOverItsWholeRange)
{
    for (int i = -384; i < 640; ++i)
        ASSERT_EQ(Clip[i], i < 0 ? 0 : i > 255 ? 255 : i) << "index " << i;
}

struct Column {
    Bytes in;
    Bytes out;
};

// One chroma column, top to bottom, and the 2 * rows samples it must become:
// one row, flat input, edge clamping at both ends, overshoot cut at 0 and 255.
const Column columns[] = {
    {{100}, {100, 100}},
    {{10, 20}, {9, 12, 18, 21}},
    {{128, 128, 128}, {128, 128, 128, 128, 128, 128}},
    {{255, 0, 0, 0}, {255, 201, 54, 0, 0, 7, 3, 0}},
    {{0, 0, 0, 255}, {0, 3, 7, 0, 0, 54, 201, 255}},
    {{0, 255, 0, 0, 0, 0}, {0, 67, 226, 226, 67, 0, 0, 7, 3, 0, 0, 0}},
    {{16, 16, 240, 240, 16, 16}, {22, 5, 0, 61, 187, 255, 255, 187, 61, 0, 5, 22}},
    {{0, 255, 255, 255, 255, 0, 0, 0}, {0, 54, 201, 255, 255, 245, 245, 255, 255, 201, 54, 0, 0, 7, 3, 0}},
};

TEST_F(Convert, UpsamplerGivesTheFilteredColumn)
{
    for (const Column& c : columns) {
        const int h2 = static_cast<int>(c.in.size());
        Bytes dst(2 * h2);
        upsample_chroma(c.in.data(), dst.data(), 2, 2 * h2);
        EXPECT_EQ(dst, c.out) << "column of " << h2 << " rows";
    }
}

TEST_F(Convert, UpsamplerKeepsColumnsApart)
{
    // The column under test sits in the middle of a flat plane with an odd
    // row length; any mix-up of row stride or column shows in the neighbours.
    const int w2 = 5;
    for (const Column& c : columns) {
        const int h2 = static_cast<int>(c.in.size());
        Bytes src(w2 * h2, 128);
        for (int j = 0; j < h2; ++j)
            src[w2 * j + 2] = c.in[j];
        Bytes want(w2 * 2 * h2, 128);
        for (int r = 0; r < 2 * h2; ++r)
            want[w2 * r + 2] = c.out[r];
        Bytes dst(w2 * 2 * h2);
        upsample_chroma(src.data(), dst.data(), 2 * w2 + 1, 2 * h2 + 1);
        EXPECT_EQ(dst, want) << "column of " << h2 << " rows";
    }
}

TEST_F(Convert, UpsamplerWritesNothingWithoutARowOrColumn)
{
    const Bytes src(16, 77);
    for (const auto& [horz, vert] : {std::pair{2, 1}, {1, 8}, {0, 0}, {16, 0}}) {
        Bytes dst(64, 0xAA);
        upsample_chroma(src.data(), dst.data(), horz, vert);
        EXPECT_EQ(dst, Bytes(64, 0xAA)) << horz << "x" << vert;
    }
}

// Runs a whole frame through both upsampler calls and the packer, as the
// program does.
Bytes convert_frame(const Bytes& in, int horz, int vert)
{
    Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), out(uyvy_bytes_for(horz, vert));
    upsample_chroma(in.data() + cb_offset(horz, vert), cb.data(), horz, vert);
    upsample_chroma(in.data() + cr_offset(horz, vert), cr.data(), horz, vert);
    pack_uyvy(in.data(), cb.data(), cr.data(), out.data(), horz, vert);
    return out;
}

TEST_F(Convert, SmallFramesPackAsUyvy)
{
    // 2x2: Y0 Y1 Y2 Y3 C1 C2; the single chroma row is doubled.
    EXPECT_EQ(convert_frame({1, 2, 3, 4, 50, 60}, 2, 2), (Bytes{50, 1, 60, 2, 50, 3, 60, 4}));
    EXPECT_EQ(convert_frame({10, 11, 12, 13, 20, 21, 22, 23, 100, 101, 200, 201}, 4, 2),
              (Bytes{100, 10, 200, 11, 101, 12, 201, 13, 100, 20, 200, 21, 101, 22, 201, 23}));
}

TEST_F(Convert, PackerPlacesEverySampleOfA16x8Frame)
{
    const int horz = 16, vert = 8;
    EXPECT_EQ(frame_bytes_for(horz, vert), 192);
    EXPECT_EQ(cb_offset(horz, vert), 128);
    EXPECT_EQ(cr_offset(horz, vert), 160);
    Bytes luma(horz * vert), cb(chroma422_bytes_for(horz, vert)), cr(cb.size());
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<uint8_t>(128 + i);
        cr[i] = static_cast<uint8_t>(200 - i);
    }
    Bytes out(uyvy_bytes_for(horz, vert), 0xAA);
    out.resize(out.size() + 8, 0xEE);
    pack_uyvy(luma.data(), cb.data(), cr.data(), out.data(), horz, vert);
    for (int r = 0; r < vert; ++r) {
        for (int c = 0; c < horz / 2; ++c) {
            const uint8_t* group = &out[r * 2 * horz + 4 * c];
            const int s = r * horz / 2 + c;
            ASSERT_EQ(group[0], cb[s]) << r << "," << c;
            ASSERT_EQ(group[1], luma[r * horz + 2 * c]) << r << "," << c;
            ASSERT_EQ(group[2], cr[s]) << r << "," << c;
            ASSERT_EQ(group[3], luma[r * horz + 2 * c + 1]) << r << "," << c;
        }
    }
    EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE));
}

} // namespace
