// Every vector kernel against its scalar reference, byte for byte, over many
// shapes, with guard bytes around each destination, and planes at aligned
// and at odd addresses.
#include "convert/chroma_upsample.h"
#include "convert/frame_layout.h"
#include "convert/kernels.h"
#include "variant_suite.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
enum class Fill { random, extremes };

// A plane of n samples that starts offset bytes into its buffer and ends
// with it, so a sanitizer build catches any read past it.
struct Plane {
    Bytes buf;
    size_t offset;
    Plane(size_t n, size_t at, Fill fill, std::mt19937& rng) : buf(n + at), offset(at)
    {
        for (uint8_t& b : buf)
            b = fill == Fill::random ? static_cast<uint8_t>(rng()) : (rng() & 1 ? 255 : 0);
    }
    const uint8_t* data() const { return buf.data() + offset; }
};

constexpr size_t guard = 64;
constexpr uint8_t guard_byte = 0xA5;

// A destination of n bytes, offset bytes past an aligned start, with guards
// on both sides.
struct Guarded {
    Bytes buf;
    size_t start;
    Guarded(size_t n, size_t offset) : buf(n + 2 * guard + offset, guard_byte), start(guard + offset) {}
    uint8_t* data() { return buf.data() + start; }
    Bytes body() const { return Bytes(buf.begin() + start, buf.end() - guard); }
    bool guards_intact() const
    {
        for (size_t i = 0; i < start; ++i)
            if (buf[i] != guard_byte)
                return false;
        for (size_t i = buf.size() - guard; i < buf.size(); ++i)
            if (buf[i] != guard_byte)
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

// Random and extreme samples at aligned addresses, and random ones with
// source and destination one byte off.
struct Case {
    Fill fill;
    size_t offset;
};
constexpr Case cases[] = {{Fill::random, 0}, {Fill::extremes, 0}, {Fill::random, 1}};

std::string shape_name(int horz, int vert, const Case& c)
{
    return std::to_string(horz) + "x" + std::to_string(vert) + (c.fill == Fill::random ? " random" : " extremes") +
           (c.offset != 0 ? ", one byte off" : "");
}

using Exactness = EachVariant;

TEST_P(Exactness, UpsamplerMatchesTheReference)
{
    const KernelVariant& k = GetParam();
    if (k.upsample == upsample_chroma_c)
        GTEST_SKIP() << "the reference itself";
    std::mt19937 rng(20261222);
    for (const auto& [horz, vert] : shapes()) {
        for (const Case& c : cases) {
            const size_t w2 = horz >> 1, h2 = vert >> 1;
            const Plane src(w2 * h2, c.offset, c.fill, rng);
            Guarded want(w2 * 2 * h2, 0), got(w2 * 2 * h2, c.offset);
            upsample_chroma_c(src.data(), want.data(), horz, vert);
            k.upsample(src.data(), got.data(), horz, vert);
            ASSERT_TRUE(got.guards_intact()) << shape_name(horz, vert, c);
            ASSERT_TRUE(same_bytes(got.body(), want.body(), w2)) << shape_name(horz, vert, c);
        }
    }
}

TEST_P(Exactness, PackerMatchesTheReference)
{
    const KernelVariant& k = GetParam();
    if (k.pack == pack_uyvy_c)
        GTEST_SKIP() << "the reference itself";
    std::mt19937 rng(122026);
    for (const auto& [horz, vert] : shapes()) {
        for (const Case& c : cases) {
            // The packer reads up to half the luma samples, rounded up, of
            // each chroma plane.
            const size_t samples = size_t(horz) * vert, chroma = (samples + 1) / 2;
            const Plane luma(samples, c.offset, c.fill, rng);
            const Plane cb(chroma, c.offset, c.fill, rng), cr(chroma, c.offset, c.fill, rng);
            Guarded want(2 * samples, 0), got(2 * samples, c.offset);
            pack_uyvy_c(luma.data(), cb.data(), cr.data(), want.data(), horz, vert);
            k.pack(luma.data(), cb.data(), cr.data(), got.data(), horz, vert);
            ASSERT_TRUE(got.guards_intact()) << shape_name(horz, vert, c);
            ASSERT_TRUE(same_bytes(got.body(), want.body(), 2 * size_t(horz))) << shape_name(horz, vert, c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Exactness, ::testing::ValuesIn(kernel_variants()), variant_name);

#if defined(__x86_64__)
// Read from the processor here, apart from the kernel table: AVX2 in CPUID,
// and its registers saved by the operating system.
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
#endif

// The variant this processor must run. A build for an emulated processor
// names it (-DMORVELANT_EXPECTED_VARIANT=..., as .ci/run gives it), so that
// a run that is not on that processor fails instead of agreeing with
// whatever processor runs it; a build without it asks the processor.
std::string expected_variant()
{
    if (*MORVELANT_EXPECTED_VARIANT != '\0')
        return MORVELANT_EXPECTED_VARIANT;
#if defined(__x86_64__)
    return processor_has_avx2() ? "avx2" : "sse2";
#elif defined(__aarch64__)
    return "neon";
#else
    return "generic";
#endif
}

TEST(Dispatch, RunsTheFirstVariantThatRunsHere)
{
    const KernelVariant* first = nullptr;
    for (const KernelVariant& k : kernel_variants())
        if (first == nullptr && k.runs_here)
            first = &k;
    EXPECT_EQ(&dispatched_variant(), first);
    EXPECT_EQ(dispatched_variant().name, expected_variant());
}

// Every other variant is held against the reference, so it must be the
// scalar references themselves, wherever the table puts it.
TEST(Dispatch, TheReferenceIsTheScalarKernels)
{
    const KernelVariant& r = reference_variant();
    EXPECT_EQ(r.upsample, &upsample_chroma_c);
    EXPECT_EQ(r.pack, &pack_uyvy_c);
    EXPECT_TRUE(r.runs_here);
    EXPECT_STREQ(r.name, "reference");
}

// The chief entries of convert/, upsample_chroma and pack_uyvy, give the
// reference's bytes on a frame wider than any vector step.
TEST(Dispatch, TheChiefEntriesGiveTheReferenceBytes)
{
    ASSERT_TRUE(init_clip());
    const int horz = 200, vert = 12;
    std::mt19937 rng(200);
    const Plane in(frame_bytes_for(horz, vert), 0, Fill::random, rng);
    Bytes cb(chroma422_bytes_for(horz, vert)), cr(cb.size()), got(uyvy_bytes_for(horz, vert));
    upsample_chroma(in.data() + cb_offset(horz, vert), cb.data(), horz, vert);
    upsample_chroma(in.data() + cr_offset(horz, vert), cr.data(), horz, vert);
    pack_uyvy(in.data(), cb.data(), cr.data(), got.data(), horz, vert);
    Bytes want(got.size());
    convert_frame(reference_variant(), in.data(), cb.data(), cr.data(), want.data(), horz, vert);
    EXPECT_TRUE(same_bytes(got, want, 2 * horz));
}

} // namespace
