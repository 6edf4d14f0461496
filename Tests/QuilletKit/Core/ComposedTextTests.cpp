#include <gtest/gtest.h>

#include "Core/ComposedText.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace Quillet;

namespace {

TEST(ComposedText, writesNumbersInGroupsOfThree)
{
    struct Case
    {
        std::int64_t number;
        std::string_view text;
    };
    for (const auto& row : {Case{0, "0"}, Case{7, "7"}, Case{999, "999"}, Case{1000, "1,000"}, Case{86400, "86,400"},
             Case{100000, "100,000"}, Case{1234567, "1,234,567"}, Case{-24, "-24"}, Case{-1000, "-1,000"},
             Case{std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}}) {
        EXPECT_EQ(composed(row.number).view(), row.text) << row.number;
    }
    EXPECT_EQ(composed(std::size_t{2000}).view(), "2,000");
}

TEST(ComposedText, joinsItsPiecesInOrder)
{
    EXPECT_EQ(composed("from ", 8, "–", 32, " of “", std::string_view("ü"), "”").view(), "from 8–32 of “ü”");
    EXPECT_EQ(composed().view(), "");
}

TEST(ComposedText, aTextLongerThanItsRoomIsRefused)
{
    const std::string longest(ComposedText::capacity, 'x');
    EXPECT_EQ(composed(longest).view().size(), ComposedText::capacity);
    EXPECT_THROW(composed(longest, "y"), std::length_error);
    EXPECT_THROW(composed(std::string(ComposedText::capacity - 1, 'x'), 10), std::length_error);
}

// A composed constant is a constant expression.
constexpr std::string_view made = composedText<[] { return composed("up to ", 86400, " seconds"); }>;
static_assert(made == "up to 86,400 seconds");

} // namespace
