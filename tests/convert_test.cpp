#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "form_suite.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Clip, SaturatesAtItsBoundaries)
{
    ASSERT_TRUE(init_clip());
    // Built once: a second call keeps the same table.
    const uint8_t* const first = Clip;
    ASSERT_TRUE(init_clip());
    EXPECT_EQ(Clip, first);
    const std::pair<int, int> entries[] = {{-384, 0},  {-1, 0},    {0, 0},     {1, 1},    {128, 128},
                                           {254, 254}, {255, 255}, {256, 255}, {639, 255}};
    for (const auto& [index, value] : entries)
        EXPECT_EQ(Clip[index], value) << "index " << index;
}

struct Column {
    Bytes in;
    Bytes out;
};

// One chroma column, top to bottom, and the 2 * rows samples it must become:
// one row, flat input, edge clamping at both ends, overshoot cut at 0 and 255.
// Then the extremes that the vector kernels' 16-bit lanes must hold: with
// the centre tap split as 256 - 29, the rest of a sum reaches +77 x 255 and
// -77 x 255 at output row 6 of the next two columns and at row 5 of the two
// after them, and the whole sum its bounds of 303 and -48 at rows 5 and 6 of
// the two after those. Last, sums exactly on and one short of a multiple of
// 256 once the rounding 128 is added (rows 1 and 4 of the first, row 2 of
// the second, row 1 of the third), where any other rounding constant gives
// other bytes.
const Column columns[] = {
    {{100}, {100, 100}},
    {{10, 20}, {9, 12, 18, 21}},
    {{128, 128, 128}, {128, 128, 128, 128, 128, 128}},
    {{255, 0, 0, 0}, {255, 201, 54, 0, 0, 7, 3, 0}},
    {{0, 0, 0, 255}, {0, 3, 7, 0, 0, 54, 201, 255}},
    {{0, 255, 0, 0, 0, 0}, {0, 67, 226, 226, 67, 0, 0, 7, 3, 0, 0, 0}},
    {{16, 16, 240, 240, 16, 16}, {22, 5, 0, 61, 187, 255, 255, 187, 61, 0, 5, 22}},
    {{0, 255, 255, 255, 255, 0, 0, 0}, {0, 54, 201, 255, 255, 245, 245, 255, 255, 201, 54, 0, 0, 7, 3, 0}},
    {{255, 0, 255, 0, 0, 255}, {255, 185, 22, 42, 213, 236, 77, 0, 0, 61, 204, 255}},
    {{0, 255, 0, 255, 255, 0}, {0, 70, 233, 213, 42, 19, 178, 255, 255, 194, 51, 0}},
    {{255, 0, 0, 255, 0, 255}, {255, 204, 61, 0, 0, 77, 236, 213, 42, 22, 185, 255}},
    {{0, 255, 255, 0, 255, 0}, {0, 51, 194, 255, 255, 178, 19, 42, 213, 233, 70, 0}},
    {{255, 0, 255, 255, 0, 255}, {255, 188, 29, 26, 181, 255, 255, 181, 26, 29, 188, 255}},
    {{0, 255, 0, 0, 255, 0}, {0, 67, 226, 229, 74, 0, 0, 74, 229, 226, 67, 0}},
    {{162, 156, 90, 40}, {161, 164, 162, 144, 109, 73, 47, 37}},
    {{48, 151, 173, 150}, {39, 68, 126, 167, 176, 167, 155, 147}},
    {{106, 174, 185, 75}, {100, 118, 156, 189, 197, 161, 98, 64}},
};

using UpsamplerCases = EachUpsampler;

TEST_P(UpsamplerCases, GivesTheFilteredColumns)
{
    // The column under test sits in a flat plane, at the left edge, in the
    // middle and at the right edge; with 37 columns the right edge lies in
    // the last, overlapping vector of every vector kernel. Any mix-up of row
    // stride or column shows in the neighbours.
    const UpsamplerForm& form = GetParam();
    for (const int w2 : {1, 5, 37}) {
        for (const int at : {0, w2 / 2, w2 - 1}) {
            for (const Column& c : columns) {
                const int h2 = static_cast<int>(c.in.size());
                Bytes src(w2 * h2, 128);
                for (int j = 0; j < h2; ++j)
                    src[w2 * j + at] = c.in[j];
                Bytes want(w2 * 2 * h2, 128);
                for (int r = 0; r < 2 * h2; ++r)
                    want[w2 * r + at] = c.out[r];
                Bytes dst(w2 * 2 * h2);
                // Odd luma sizes: the upsampler halves them by shifting.
                form.run(src.data(), dst.data(), 2 * w2 + 1, 2 * h2 + 1);
                ASSERT_TRUE(same_bytes(dst, want, w2)) << "column " << at << " of " << w2 << ", " << h2 << " rows";
            }
        }
    }
}

TEST_P(UpsamplerCases, WritesNothingWithoutARowOrColumn)
{
    const Bytes src(16, 77);
    for (const auto& [horz, vert] : {std::pair{2, 1}, {1, 8}, {0, 0}, {16, 0}, {200, 1}}) {
        Bytes dst(64, 0xAA);
        GetParam().run(src.data(), dst.data(), horz, vert);
        EXPECT_EQ(dst, Bytes(64, 0xAA)) << horz << "x" << vert;
    }
}

INSTANTIATE_TEST_SUITE_P(, UpsamplerCases, ::testing::ValuesIn(upsampler_forms()), form_name<UpsamplerForm>);

// Through the reference upsampler, which gives these frames' chroma rows
// as hand-computed above.
Bytes converted(const PackerForm& form, const Bytes& in, int horz, int vert)
{
    Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), out(uyvy_bytes_for(horz, vert));
    convert_frame_by(upsample_chroma_c, form.run, in.data(), cb.data(), cr.data(), out.data(), horz, vert);
    return out;
}

using PackerCases = EachPacker;

TEST_P(PackerCases, PacksSmallFramesAsUyvy)
{
    // 2x2: Y0 Y1 Y2 Y3 C1 C2; the single chroma row is doubled.
    EXPECT_EQ(converted(GetParam(), {1, 2, 3, 4, 50, 60}, 2, 2), (Bytes{50, 1, 60, 2, 50, 3, 60, 4}));
    EXPECT_EQ(converted(GetParam(), {10, 11, 12, 13, 20, 21, 22, 23, 100, 101, 200, 201}, 4, 2),
              (Bytes{100, 10, 200, 11, 101, 12, 201, 13, 100, 20, 200, 21, 101, 22, 201, 23}));
}

TEST_P(PackerCases, PlacesEverySampleOfA16x8Frame)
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
    GetParam().run(luma.data(), cb.data(), cr.data(), out.data(), horz, vert);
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

INSTANTIATE_TEST_SUITE_P(, PackerCases, ::testing::ValuesIn(packer_forms()), form_name<PackerForm>);

} // namespace
