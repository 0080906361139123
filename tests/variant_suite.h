// The kernel variants as test parameters: a named test per variant, and a
// visible skip for a variant this processor cannot run.
#pragma once

#include "convert/chroma_upsample.h"
#include "convert/kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class EachVariant : public ::testing::TestWithParam<KernelVariant> {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_clip()); }
    void SetUp() override
    {
        if (!GetParam().runs_here)
            GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
};

inline void PrintTo(const KernelVariant& k, std::ostream* os) { *os << k.name; }

inline std::string variant_name(const ::testing::TestParamInfo<KernelVariant>& info) { return info.param.name; }

// Equal bytes, or where the first difference lies, in rows of row_bytes.
inline ::testing::AssertionResult same_bytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                             size_t row_bytes)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes, not " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "first difference at row " << i / row_bytes << ", column "
                                                 << i % row_bytes << ": " << int{got[i]} << ", not " << int{want[i]};
    return ::testing::AssertionSuccess();
}
