// Every form of each kernel against its scalar reference, byte for byte,
// over many shapes, on planes that end or begin at a page that faults on
// any access, from every start alignment; and the choice of forms.
#include "convert/arch.h"
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/dispatch.h"
#include "page_guard.h"
#include "form_suite.h"

#include <gtest/gtest.h>

#if ARCH_X86_64
#include <cpuid.h>
#endif

#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
enum class Fill { random, extremes };

void fill(PageGuarded& b, Fill how, std::mt19937& rng)
{
    for (size_t i = 0; i < b.size(); ++i)
        b.data()[i] = how == Fill::random ? static_cast<uint8_t>(rng()) : (rng() & 1 ? 255 : 0);
}

struct Shape {
    int horz, vert;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> s;
    // Every chroma width from 1 to 150 covers each remainder of a 16- and
    // 32-column step several times; odd luma sizes too.
    for (int horz = 2; horz <= 301; ++horz)
        for (const int vert : {2, 3, 4, 6, 8, 10, 12, 14, 16, 75, 200})
            s.push_back({horz, vert});
    s.push_back({1920, 1088});
    s.push_back({1920, 1080});
    return s;
}

// Each shape runs with every buffer against a guard page at its end, with
// random and with extreme samples, and with every buffer against a guard at
// its start, where each buffer's start alignment moves on with the shape's
// index, so that every alignment from 0 to 63 comes round many times.
struct Placement {
    Fill fill;
    PageGuarded::Side side;
};
constexpr Placement placements[] = {
    {Fill::random, PageGuarded::at_end}, {Fill::extremes, PageGuarded::at_end}, {Fill::random, PageGuarded::at_start}};

size_t alignment(size_t shape_index, int buffer) { return (shape_index * 7 + static_cast<size_t>(buffer) * 19) % 64; }

std::string what(const Shape& s, const Placement& p, size_t shape_index)
{
    return std::to_string(s.horz) + "x" + std::to_string(s.vert) + (p.fill == Fill::random ? " random" : " extremes") +
           (p.side == PageGuarded::at_end ? ", ending at a guard"
                                          : ", starting at a guard, aligned " + std::to_string(alignment(shape_index, 0)));
}

using UpsamplerExactness = EachUpsampler;

TEST_P(UpsamplerExactness, MatchesTheReferenceWithinItsPlanes)
{
    const UpsamplerForm& form = GetParam();
    std::mt19937 rng(20261222);
    const std::vector<Shape> all = shapes();
    for (size_t index = 0; index < all.size(); ++index) {
        const Shape& s = all[index];
        for (const Placement& p : placements) {
            const size_t w2 = s.horz >> 1, h2 = s.vert >> 1;
            PageGuarded src(w2 * h2, p.side, alignment(index, 0)), dst(w2 * 2 * h2, p.side, alignment(index, 1));
            fill(src, p.fill, rng);
            Bytes want(dst.size());
            upsample_chroma_c(src.data(), want.data(), s.horz, s.vert);
            form.run(src.data(), dst.data(), s.horz, s.vert);
            ASSERT_TRUE(dst.untouched()) << what(s, p, index);
            ASSERT_TRUE(same_bytes(dst.data(), want.data(), want.size(), w2)) << what(s, p, index);
        }
    }
}

using PackerExactness = EachPacker;

TEST_P(PackerExactness, MatchesTheReferenceWithinItsPlanes)
{
    const PackerForm& form = GetParam();
    std::mt19937 rng(122026);
    const std::vector<Shape> all = shapes();
    for (size_t index = 0; index < all.size(); ++index) {
        const Shape& s = all[index];
        for (const Placement& p : placements) {
            // The packer reads up to half the luma samples, rounded up, of
            // each chroma plane.
            const size_t samples = size_t(s.horz) * s.vert, chroma = (samples + 1) / 2;
            PageGuarded luma(samples, p.side, alignment(index, 0)), cb(chroma, p.side, alignment(index, 1)),
                cr(chroma, p.side, alignment(index, 2)), out(2 * samples, p.side, alignment(index, 3));
            for (PageGuarded* b : {&luma, &cb, &cr})
                fill(*b, p.fill, rng);
            Bytes want(out.size());
            pack_uyvy_c(luma.data(), cb.data(), cr.data(), want.data(), s.horz, s.vert);
            form.run(luma.data(), cb.data(), cr.data(), out.data(), s.horz, s.vert);
            ASSERT_TRUE(out.untouched()) << what(s, p, index);
            ASSERT_TRUE(same_bytes(out.data(), want.data(), want.size(), 2 * size_t(s.horz))) << what(s, p, index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, UpsamplerExactness, ::testing::ValuesIn(upsampler_forms()), form_name<UpsamplerForm>);
INSTANTIATE_TEST_SUITE_P(, PackerExactness, ::testing::ValuesIn(packer_forms()), form_name<PackerForm>);

// Each form is its own code: a form that ran another's function under its
// own name would pass every byte check and leave its processor slower.
template <typename Form> bool all_distinct(std::span<const Form> forms)
{
    for (size_t a = 0; a < forms.size(); ++a)
        for (size_t b = a + 1; b < forms.size(); ++b)
            if (forms[a].run == forms[b].run || std::string(forms[a].name) == forms[b].name)
                return false;
    return true;
}

TEST(Forms, EachIsItsOwnFunctionUnderItsOwnName)
{
    EXPECT_TRUE(all_distinct(upsampler_forms()));
    EXPECT_TRUE(all_distinct(packer_forms()));
    EXPECT_TRUE(all_distinct(filter_forms()));
    EXPECT_TRUE(all_distinct(converter_forms()));
}

#if ARCH_X86_64
// Read from the processor here, apart from the kernels' own check: AVX2 in
// CPUID, and its registers saved by the operating system.
bool processor_has_avx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
}

// AVX-512 BW, VBMI and VBMI2 in CPUID, and the vector and mask registers saved
// by the operating system.
bool processor_has_avx512()
{
    unsigned a, b, c, d;
    if (!processor_has_avx2())
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xE6) == 0xE6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512BW) != 0 &&
           (c & bit_AVX512VBMI) != 0 && (c & bit_AVX512VBMI2) != 0;
}
#endif

// The form this processor must run with nothing masked. A build for an
// emulated processor names it (-DMORVELANT_EXPECTED_FORM=..., as .ci/run
// gives it), so that a run that is not on that processor fails instead of
// agreeing with whatever processor runs it; a build without it asks the
// processor.
std::string expected_form()
{
    if (*MORVELANT_EXPECTED_FORM != '\0')
        return MORVELANT_EXPECTED_FORM;
#if ARCH_X86_64
    return processor_has_avx2() ? "avx2" : "sse2";
#elif ARCH_AARCH64
    return "neon";
#elif ARCH_PPC64LE
    return "vsx";
#else
    return "generic";
#endif
}

// The one-pass form: on an AVX2 processor with AVX-512 BW, VBMI and VBMI2,
// the one that the other kernels lack. A build that names its processor's
// form names the converter's too, so that an emulated processor without
// AVX-512 fails where a run on this one would pass for it.
std::string expected_converter()
{
#if ARCH_X86_64
    if (*MORVELANT_EXPECTED_FORM == '\0' && expected_form() == "avx2" && processor_has_avx512())
        return "avx512";
#endif
    return expected_form();
}

// Each feature mask a test or benchmark may set, with the forms the
// kernels must then run (the one-pass converter's apart): every lower form
// of this processor, down to the generic ones that need nothing.
struct Level {
    unsigned mask;
    std::string form;
    std::string converter;
};

std::vector<Level> levels()
{
    std::vector<Level> all = {{0, "generic", "generic"}};
#if ARCH_X86_64
    all.push_back({cpu_sse2, "sse2", "sse2"});
    if (expected_converter() == "avx512")
        all.push_back({cpu_sse2 | cpu_avx2, "avx2", "avx2"});
#endif
    all.push_back({~0u, expected_form(), expected_converter()});
    return all;
}

// The chief entries, upsample_chroma and pack_uyvy, run each level's forms
// (and the library's functions choose their row pair forms at the same
// level)
// and give the reference's bytes through the frame conversion, on a frame
// wider than any vector step.
TEST(Dispatch, EachLevelRunsItsFormsAndTheReferenceBytes)
{
    ASSERT_TRUE(init_clip());
    const int horz = 200, vert = 12;
    std::mt19937 rng(200);
    Bytes in(frame_bytes_for(horz, vert));
    for (uint8_t& b : in)
        b = static_cast<uint8_t>(rng());
    Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), want(uyvy_bytes_for(horz, vert));
    convert_frame_by(upsample_chroma_c, pack_uyvy_c, in.data(), cb.data(), cr.data(), want.data(), horz, vert);
    for (const Level& level : levels()) {
        const FeaturesMasked masked(level.mask);
        EXPECT_EQ(chosen_upsampler().name, level.form) << "mask " << level.mask;
        EXPECT_EQ(chosen_packer().name, level.form) << "mask " << level.mask;
        EXPECT_EQ(chosen_filter().name, level.form) << "mask " << level.mask;
        EXPECT_EQ(chosen_converter().name, level.converter) << "mask " << level.mask;
        Bytes got(want.size());
        convert_frame(in.data(), cb.data(), cr.data(), got.data(), horz, vert);
        EXPECT_TRUE(same_bytes(got, want, 2 * horz)) << "mask " << level.mask;
    }
}

} // namespace
