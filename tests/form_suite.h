// The kernel forms as test parameters: a named test per form of each
// kernel, and a visible skip for a form this processor cannot run.
#pragma once

#include "convert/chroma_upsample.h"
#include "convert/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

template <typename Form> class EachForm : public ::testing::TestWithParam<Form> {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_clip()); }
    void SetUp() override
    {
        const Form& f = this->GetParam();
        if ((f.needs & ~processor_features()) != 0)
            GTEST_SKIP() << f.name << " does not run on this processor";
    }
};
using EachUpsampler = EachForm<UpsamplerForm>;
using EachPacker = EachForm<PackerForm>;
using EachFilter = EachForm<FilterForm>;
using EachConverter = EachForm<ConverterForm>;

inline void PrintTo(const UpsamplerForm& f, std::ostream* os) { *os << f.name; }
inline void PrintTo(const PackerForm& f, std::ostream* os) { *os << f.name; }
inline void PrintTo(const FilterForm& f, std::ostream* os) { *os << f.name; }
inline void PrintTo(const ConverterForm& f, std::ostream* os) { *os << f.name; }

// Restores the processor's whole feature set when it goes.
struct FeaturesMasked {
    explicit FeaturesMasked(unsigned mask) { mask_cpu_features(mask); }
    ~FeaturesMasked() { mask_cpu_features(~0u); }
    FeaturesMasked(const FeaturesMasked&) = delete;
    FeaturesMasked& operator=(const FeaturesMasked&) = delete;
};

template <typename Form> std::string form_name(const ::testing::TestParamInfo<Form>& info) { return info.param.name; }

// Equal bytes, or where the first difference lies, in rows of row_bytes.
inline ::testing::AssertionResult same_bytes(const uint8_t* got, const uint8_t* want, size_t n, size_t row_bytes)
{
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "first difference at row " << i / row_bytes << ", column "
                                                 << i % row_bytes << ": " << int{got[i]} << ", not " << int{want[i]};
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                             size_t row_bytes)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes, not " << want.size();
    return same_bytes(got.data(), want.data(), got.size(), row_bytes);
}
