/*
 * Checks that decoding accepts only the one canonical spelling of standard Base64. Each row pairs
 * a text with its bytes, or with no value when the text has to be refused.
 */
#include "Platform/Base64.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quillet;

namespace {

struct DecodeCase
{
    const char* name;
    std::string text;
    // No value means refusal. An empty string is different: it is a successful result of zero
    // bytes.
    std::optional<std::string> bytes;
};

class Base64Table : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(Base64Table, decodesOnlyStrictStandardBase64)
{
    // In "Zh==" the two letters carry twelve bits but one byte uses only eight. The four left over
    // must be zero: "g" is 100000 and passes, "h" is 100001 and is refused.
    const auto decoded = Base64::decode(GetParam().text);
    ASSERT_EQ(decoded.has_value(), GetParam().bytes.has_value()) << GetParam().text;
    if (decoded) {
        // Built with an explicit length, because the decoded bytes have no terminating zero.
        const std::string asText(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        EXPECT_EQ(asText, *GetParam().bytes);
    }
}

// Vectors from RFC 4648, section 10, then the forms that must be refused.
INSTANTIATE_TEST_SUITE_P(Vectors,
    Base64Table,
    testing::Values(DecodeCase{"empty", "", ""},
        DecodeCase{"oneByte", "Zg==", "f"},
        DecodeCase{"twoBytes", "Zm8=", "fo"},
        DecodeCase{"threeBytes", "Zm9v", "foo"},
        DecodeCase{"sixBytes", "Zm9vYmFy", "foobar"},
        DecodeCase{"highAlphabet", "+/+/", "\xFB\xFF\xBF"},
        DecodeCase{"missingPadding", "Zg", std::nullopt},
        DecodeCase{"lineBreak", "Zm9v\nYmFy", std::nullopt},
        DecodeCase{"trailingLineBreak", "Zm9vYmFy\n", std::nullopt},
        DecodeCase{"space", "Zm9v YmF", std::nullopt},
        DecodeCase{"urlSafeLetters", "-_-_", std::nullopt},
        DecodeCase{"paddingInside", "Zg==Zm9v", std::nullopt},
        DecodeCase{"threePaddingCharacters", "Z===", std::nullopt},
        DecodeCase{"onlyPadding", "====", std::nullopt},
        DecodeCase{"nonZeroFillerBits", "Zh==", std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

} // namespace
