#include "Processors/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace Quillet {
namespace {

struct ByteCountCase
{
    const char* name;
    std::int64_t bytes;
    const char* text;

    friend void PrintTo(const ByteCountCase& row, std::ostream* out) { *out << row.name; }
};

class ByteCountFormatterTest : public testing::TestWithParam<ByteCountCase>
{
};

TEST_P(ByteCountFormatterTest, formatsInDecimalFileStyle)
{
    EXPECT_EQ(ByteCountFormatter::fileStyle(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sizes,
    ByteCountFormatterTest,
    testing::Values(ByteCountCase{"zero", 0, "Zero KB"},
        ByteCountCase{"oneByte", 1, "1 byte"},
        ByteCountCase{"bytes", 999, "999 bytes"},
        ByteCountCase{"oneKilobyte", 1000, "1 KB"},
        ByteCountCase{"kilobytesRoundHalfUp", 1500, "2 KB"},
        ByteCountCase{"summaryOutput", 900'000, "900 KB"},
        ByteCountCase{"roundsIntoMegabytes", 999'600, "1 MB"},
        ByteCountCase{"summaryInput", 1'200'000, "1.2 MB"},
        ByteCountCase{"wholeMegabytesDropTheDecimal", 5'000'000, "5 MB"},
        ByteCountCase{"megabytesOneDecimal", 12'345'678, "12.3 MB"},
        ByteCountCase{"gigabytesTwoDecimals", 1'234'567'890, "1.23 GB"},
        ByteCountCase{"terabytes", 1'000'000'000'000, "1 TB"},
        ByteCountCase{"largest", INT64_MAX, "9.22 EB"},
        ByteCountCase{"negative", -1'200'000, "-1.2 MB"},
        ByteCountCase{"smallest", INT64_MIN, "-9.22 EB"}),
    [](const testing::TestParamInfo<ByteCountCase>& info) { return info.param.name; });

} // namespace
} // namespace Quillet
