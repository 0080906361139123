// The library's functions (convert/morvelant.h) at each form of this
// processor against the scalar references on dense copies: random sizes,
// padded strides, every start alignment, planes against pages that fault
// on any access; refused arguments; many threads at once.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "convert/morvelant.h"
#include "convert/one_pass.h"
#include "form_suite.h"
#include "page_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// rows of row bytes, stride apart, the last row's end (or, with side
// at_start, the first row's start) against a guard page.
struct StridedPlane {
    // The buffer ends with the last row's last byte and not with its padding: 3 rows of 8 bytes at
    // stride 10 take 2 * 10 + 8 = 28 bytes. With at_end the guard page then starts right after the
    // last pixel. The offset moves the start only with at_start. Needs at least one row.
    StridedPlane(int rows, ptrdiff_t row, ptrdiff_t stride, PageGuarded::Side side, size_t offset)
        : rows(rows), row(row), stride(stride), mem(size_t(stride * (rows - 1) + row), side, offset)
    {
    }
    uint8_t* at(int r) { return mem.data() + stride * r; }
    // Padding gets random bytes as well, so a conversion that took padding for pixels would give
    // other bytes than the reference, which sees only the dense copy.
    void fill(std::mt19937& rng)
    {
        for (size_t i = 0; i < mem.size(); ++i)
            mem.data()[i] = static_cast<uint8_t>(rng());
    }
    // Copies the rows together without their padding, the form the scalar references take and
    // same_bytes compares.
    Bytes dense()
    {
        Bytes d(size_t(rows * row));
        for (int r = 0; r < rows; ++r)
            std::memcpy(d.data() + r * row, at(r), size_t(row));
        return d;
    }
    int rows;
    ptrdiff_t row, stride;
    PageGuarded mem;
};

// Seeded cases: small pictures for the edge rows and narrow rows, and rows
// of more than one strip of the one-pass walk, some a whole number of them.
struct Case {
    int width, height;
    // Bytes added to each row to make its stride: luma, cb, cr and output for the converter;
    // source and output, the first two, for the filter.
    ptrdiff_t pad[4];
    PageGuarded::Side side;
    // Start offsets in the same order as pad. They take effect only with at_start; with at_end the
    // start follows from the buffer's size.
    size_t align[4];
    std::string what() const
    {
        return std::to_string(width) + "x" + std::to_string(height) + " pads " + std::to_string(pad[0]) + "," +
               std::to_string(pad[1]) + "," + std::to_string(pad[2]) + "," + std::to_string(pad[3]) +
               (side == PageGuarded::at_end ? " ending at a guard" : " starting at a guard");
    }
};

// Widths and heights are multiples of step: 2 for pictures whose chroma is halved both ways, 1 for
// bare chroma planes, which may have odd sizes.
std::vector<Case> cases(int step, std::mt19937& rng)
{
    std::vector<Case> all;
    for (int n = 0; n < 240; ++n) {
        Case c{};
        const int wide = n % 4 == 3 ? 1200 : 90;
        c.width = step * (1 + int(rng() % unsigned(wide)));
        // Replaces the width only after the random one was drawn, so the later draws stay the
        // same. Step 2 gives a luma width of 2048 and step 1 a chroma width of 1024, so the chroma
        // row is 1024 bytes either way.
        if (n % 16 == 7)
            c.width = 2048 / (2 / step); // chroma rows of exactly two strips
        c.height = step * (1 + int(rng() % 12));
        // Every fifth case has no padding at all, so that stride equals row; the others draw 0 to
        // 69 bytes for each plane.
        for (ptrdiff_t& p : c.pad)
            p = n % 5 == 0 ? 0 : ptrdiff_t(rng() % 70);
        c.side = n % 2 ? PageGuarded::at_start : PageGuarded::at_end;
        // The four planes of a case get four different offsets. For n = 3 they are 21, 40, 59 and,
        // as 78 % 64, 14.
        for (int b = 0; b < 4; ++b)
            c.align[b] = (size_t(n) * 7 + size_t(b) * 19) % 64;
        all.push_back(c);
    }
    return all;
}

constexpr uint8_t untouched_padding = 0x5A;

// Whether dst's padding between rows still holds untouched_padding.
::testing::AssertionResult padding_kept(StridedPlane& dst)
{
    // The last row is left out because the buffer stops at its last pixel; what lies behind it is
    // checked by the guard page or by PageGuarded::untouched().
    for (int r = 0; r + 1 < dst.rows; ++r)
        for (ptrdiff_t i = dst.row; i < dst.stride; ++i)
            if (dst.at(r)[i] != untouched_padding)
                return ::testing::AssertionFailure() << "padding byte " << i << " of row " << r << " written";
    return ::testing::AssertionSuccess();
}

// The scalar references' UYVY frame of the planes' dense copies.
Bytes reference_uyvy(StridedPlane& y, StridedPlane& cb, StridedPlane& cr, int width, int height)
{
    // Joins the dense planes into one frame, luma then cb then cr. A 4x2 picture gives 8 + 2 + 2 =
    // 12 bytes.
    Bytes frame = y.dense(), dense_cb = cb.dense(), dense_cr = cr.dense();
    frame.insert(frame.end(), dense_cb.begin(), dense_cb.end());
    frame.insert(frame.end(), dense_cr.begin(), dense_cr.end());
    Bytes cb422(chroma422_bytes_for(width, height)), cr422(cb422.size()), want(uyvy_bytes_for(width, height));
    // The scalar functions are named here directly, so the expected bytes don't depend on which
    // form the dispatch has chosen.
    convert_frame_by(upsample_chroma_c, pack_uyvy_c, frame.data(), cb422.data(), cr422.data(), want.data(), width,
                     height);
    return want;
}

using I420ToUyvy = EachConverter;

TEST_P(I420ToUyvy, GivesTheReferenceBytesThroughStrides)
{
    const ConverterForm& form = GetParam();
    // Must come before the first conversion and stay in scope for the whole test, since the
    // library call below names no form and takes the one the dispatch picks.
    const FeaturesMasked masked(form.needs);
    // Without this check, a mask that led to another form would let that form pass under this
    // one's name.
    ASSERT_STREQ(chosen_converter().name, form.name);
    std::mt19937 rng(31);
    // The whole list is drawn once, before the first fill, and the fills then go on with the same
    // generator. The seed is fixed, so each form meets the same sizes and the same pixels.
    for (const Case& c : cases(2, rng)) {
        const int w2 = c.width / 2, h2 = c.height / 2;
        StridedPlane y(c.height, c.width, c.width + c.pad[0], c.side, c.align[0]);
        StridedPlane cb(h2, w2, w2 + c.pad[1], c.side, c.align[1]);
        StridedPlane cr(h2, w2, w2 + c.pad[2], c.side, c.align[2]);
        StridedPlane out(c.height, 2 * ptrdiff_t{c.width}, 2 * c.width + c.pad[3], c.side, c.align[3]);
        for (StridedPlane* p : {&y, &cb, &cr})
            p->fill(rng);
        // Marks pixels and padding alike; the conversion must overwrite the former and leave the
        // latter.
        std::memset(out.mem.data(), untouched_padding, out.mem.size());
        // Computed before the library call, so the expected bytes come from the inputs as they
        // were filled.
        const Bytes want = reference_uyvy(y, cb, cr, c.width, c.height);
        ASSERT_EQ(morvelant_i420_to_uyvy(y.at(0), y.stride, cb.at(0), cb.stride, cr.at(0), cr.stride, out.at(0),
                                         out.stride, c.width, c.height),
                  0)
            << c.what();
        ASSERT_TRUE(out.mem.untouched()) << c.what();
        ASSERT_TRUE(padding_kept(out)) << c.what();
        ASSERT_TRUE(same_bytes(out.dense(), want, 2 * size_t(c.width))) << c.what();
    }
}

using UpsampleChroma = EachFilter;

TEST_P(UpsampleChroma, GivesTheReferenceBytesThroughStrides)
{
    const FilterForm& form = GetParam();
    const FeaturesMasked masked(form.needs);
    ASSERT_STREQ(chosen_filter().name, form.name);
    std::mt19937 rng(3131);
    for (const Case& c : cases(1, rng)) {
        StridedPlane src(c.height, c.width, c.width + c.pad[0], c.side, c.align[0]);
        // The filter doubles the rows and keeps their width, so the output has 2 * height rows of
        // width bytes.
        StridedPlane dst(2 * c.height, c.width, c.width + c.pad[1], c.side, c.align[1]);
        src.fill(rng);
        std::memset(dst.mem.data(), untouched_padding, dst.mem.size());
        Bytes want(size_t(2 * c.width * c.height));
        // The reference takes the size of the luma picture, the library function that of the
        // chroma plane. A 3x2 plane is passed here as 6x4 and gives 3 * 4 = 12 bytes.
        upsample_chroma_c(src.dense().data(), want.data(), 2 * c.width, 2 * c.height);
        ASSERT_EQ(morvelant_upsample_chroma(src.at(0), src.stride, dst.at(0), dst.stride, c.width, c.height), 0)
            << c.what();
        ASSERT_TRUE(dst.mem.untouched()) << c.what();
        ASSERT_TRUE(padding_kept(dst)) << c.what();
        ASSERT_TRUE(same_bytes(dst.dense(), want, size_t(c.width))) << c.what();
    }
}

INSTANTIATE_TEST_SUITE_P(, I420ToUyvy, ::testing::ValuesIn(converter_forms()), form_name<ConverterForm>);
INSTANTIATE_TEST_SUITE_P(, UpsampleChroma, ::testing::ValuesIn(filter_forms()), form_name<FilterForm>);

// Buffers far larger than any call below may touch, so that a refused call
// that went ahead would write into them rather than fault.
struct Refusal {
    const char* what;
    int width, height;
    ptrdiff_t short_by[4]; // how much each stride falls short of its row
    // Counts from 1 in the order of the pointer arguments.
    int null;              // which pointer is null, 0 for none
};

// Each entry breaks one rule and keeps the other arguments valid, so a refusal has a single cause.
// A short_by of 1 turns the luma stride of 8 into 7, and 16 turns it into -8.
constexpr Refusal i420_refusals[] = {
    {"zero width", 0, 4, {}, 0},          {"zero height", 4, 0, {}, 0},
    {"negative width", -4, 4, {}, 0},     {"negative height", 4, -4, {}, 0},
    {"odd width", 5, 4, {}, 0},           {"odd height", 4, 5, {}, 0},
    {"short luma stride", 8, 4, {1, 0, 0, 0}, 0}, {"short cb stride", 8, 4, {0, 1, 0, 0}, 0},
    {"short cr stride", 8, 4, {0, 0, 1, 0}, 0},   {"short output stride", 8, 4, {0, 0, 0, 1}, 0},
    {"negative luma stride", 8, 4, {16, 0, 0, 0}, 0}, {"null luma", 8, 4, {}, 1},
    {"null cb", 8, 4, {}, 2},             {"null cr", 8, 4, {}, 3},
    {"null output", 8, 4, {}, 4},
};

TEST(Refused, I420ToUyvyReturnsEinvalAndWritesNothing)
{
    Bytes src(4096, 77), dst(4096, untouched_padding);
    for (const Refusal& r : i420_refusals) {
        // Strides are built from a positive width even when the width passed is not. With 0 or -4
        // they would be wrong too, and the call could be refused for them instead of for the
        // width.
        const int w = r.width > 0 ? r.width : 4;
        auto ptr = [&](int which, uint8_t* p) { return r.null == which ? nullptr : p; };
        const int got = morvelant_i420_to_uyvy(ptr(1, src.data()), w - r.short_by[0], ptr(2, src.data() + 1024),
                                               w / 2 - r.short_by[1], ptr(3, src.data() + 2048),
                                               w / 2 - r.short_by[2], ptr(4, dst.data()), 2 * w - r.short_by[3],
                                               r.width, r.height);
        // EXPECT lets the remaining entries run after a failure. dst is not refilled between
        // entries, so a write by one of them also fails those after it.
        EXPECT_EQ(got, -EINVAL) << r.what;
        EXPECT_EQ(dst, Bytes(4096, untouched_padding)) << r.what;
    }
}

// No odd sizes here, unlike the converter's table: the filter accepts them, and the cases of step
// 1 above include them. Only the first two of short_by are used.
constexpr Refusal upsample_refusals[] = {
    {"zero width", 0, 4, {}, 0},           {"zero height", 4, 0, {}, 0},
    {"negative width", -1, 4, {}, 0},      {"negative height", 4, -1, {}, 0},
    {"short source stride", 8, 4, {1, 0}, 0}, {"short output stride", 8, 4, {0, 1}, 0},
    {"null source", 8, 4, {}, 1},          {"null output", 8, 4, {}, 2},
};

TEST(Refused, UpsampleChromaReturnsEinvalAndWritesNothing)
{
    Bytes src(4096, 77), dst(4096, untouched_padding);
    for (const Refusal& r : upsample_refusals) {
        const int w = r.width > 0 ? r.width : 4;
        const int got = morvelant_upsample_chroma(r.null == 1 ? nullptr : src.data(), w - r.short_by[0],
                                                  r.null == 2 ? nullptr : dst.data(), w - r.short_by[1], r.width,
                                                  r.height);
        EXPECT_EQ(got, -EINVAL) << r.what;
        EXPECT_EQ(dst, Bytes(4096, untouched_padding)) << r.what;
    }
}

// An output of streamed_output_bytes, which the forms that have a streamed
// kernel write past the cache: every form gives the reference's bytes, to
// an output whose rows start on cache lines (streamed) and to one whose
// rows do not (stored as usual), with the padding between rows untouched.
TEST(LargeOutput, EveryFormGivesTheReferenceBytesOnCacheLinesAndOff)
{
    const int width = 1024, height = 4096;
    // 2 * 1024 * 4096 is 8388608 bytes. If the threshold were raised above that, the test would
    // fail here rather than go on without reaching the streamed kernels.
    ASSERT_GE(int64_t{2} * width * height, streamed_output_bytes);
    ASSERT_TRUE(init_clip());
    std::mt19937 rng(8);
    StridedPlane y(height, width, width, PageGuarded::at_end, 0);
    StridedPlane cb(height / 2, width / 2, width / 2, PageGuarded::at_end, 0);
    StridedPlane cr(height / 2, width / 2, width / 2, PageGuarded::at_end, 0);
    for (StridedPlane* p : {&y, &cb, &cr})
        p->fill(rng);
    const Bytes want = reference_uyvy(y, cb, cr, width, height);
    // A loop and not a parameterized test, so the large reference frame is computed once for all
    // forms. Forms this processor cannot run are passed over.
    for (const ConverterForm& form : converter_forms()) {
        if (!runs_here(form.needs))
            continue;
        // Declared inside the loop, so each form's mask ends before the next form's begins.
        const FeaturesMasked masked(form.needs);
        for (const size_t offset : {0, 16}) {
            // The stride is 2048 + 64 = 2112 bytes, 33 times 64, so each row keeps the first row's
            // position within a 64-byte line: on its start at offset 0, 16 bytes past it at offset
            // 16. The extra 64 bytes also give padding_kept something to check.
            StridedPlane out(height, 2 * width, 2 * width + 64, PageGuarded::at_start, offset);
            std::memset(out.mem.data(), untouched_padding, out.mem.size());
            ASSERT_EQ(morvelant_i420_to_uyvy(y.at(0), y.stride, cb.at(0), cb.stride, cr.at(0), cr.stride, out.at(0),
                                             out.stride, width, height),
                      0);
            EXPECT_TRUE(out.mem.untouched()) << form.name << " at offset " << offset;
            EXPECT_TRUE(padding_kept(out)) << form.name << " at offset " << offset;
            EXPECT_TRUE(same_bytes(out.dense(), want, 2 * size_t(width))) << form.name << " at offset " << offset;
        }
    }
}

TEST(Threads, ManyConvertAtOnceAndEachGetsItsBytes)
{
    ASSERT_TRUE(init_clip());
    const int width = 640, height = 360, threads = 8, rounds = 12;
    std::vector<Bytes> frames(threads), wants(threads);
    std::mt19937 rng(8);
    // All inputs and expected outputs are made before any thread starts; the threads then only
    // read them and need no lock.
    for (int t = 0; t < threads; ++t) {
        frames[t].resize(frame_bytes_for(width, height));
        for (uint8_t& b : frames[t])
            b = static_cast<uint8_t>(rng());
        Bytes cb(chroma422_bytes_for(width, height)), cr(cb.size());
        wants[t].resize(uyvy_bytes_for(width, height));
        convert_frame_by(upsample_chroma_c, pack_uyvy_c, frames[t].data(), cb.data(), cr.data(), wants[t].data(),
                         width, height);
    }
    // One counter for each thread, written by that thread alone. Elements of a vector<int> are
    // separate objects, which those of a vector<bool> would not be.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> running;
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined below.
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            Bytes out(wants[t].size());
            const uint8_t* in = frames[t].data();
            for (int round = 0; round < rounds; ++round) {
                // Cleared each round, so that a call that wrote nothing could not pass on the
                // bytes of the round before.
                std::memset(out.data(), 0, out.size());
                morvelant_i420_to_uyvy(in, width, in + cb_offset(width, height), width / 2,
                                       in + cr_offset(width, height), width / 2, out.data(), 2 * width, width,
                                       height);
                wrong[t] += out != wants[t];
            }
        });
    // Joining comes before wrong is read: it makes the threads' counts visible here and ends their
    // use of the local vectors.
    for (std::thread& t : running)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

TEST(Version, FunctionAgreesWithTheHeader)
{
    // Two decimal digits each for minor and patch: 1, 2 and 3 would give 10203.
    EXPECT_EQ(morvelant_version(),
              MORVELANT_VERSION_MAJOR * 10000 + MORVELANT_VERSION_MINOR * 100 + MORVELANT_VERSION_PATCH);
}

} // namespace
