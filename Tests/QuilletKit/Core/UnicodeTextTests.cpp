/*
 * Checks the UnicodeText helpers for counting, trimming, control character detection and canonical
 * comparison. The expectations follow Unicode properties rather than bytes, and malformed UTF-8
 * has a defined outcome in counting, detection, comparison and composition.
 */
#include <gtest/gtest.h>

#include "Core/UnicodeText.h"

using namespace Quillet;

namespace {

struct CountCase
{
    const char* name;
    std::string text;
    // Empty when the text is not valid UTF-8, which differs from the count of 0 for empty text.
    std::optional<std::size_t> characters;

    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class CharacterCount : public testing::TestWithParam<CountCase>
{
};

// Counts what a reader sees as one character: the family emoji is five code points, three people
// and two joiners, yet counts as 1.
TEST_P(CharacterCount, countsGraphemeClusters)
{
    EXPECT_EQ(UnicodeText::characterCount(GetParam().text), GetParam().characters);
}

INSTANTIATE_TEST_SUITE_P(Texts,
    CharacterCount,
    testing::Values(CountCase{"empty", "", 0},
        CountCase{"ascii", "DRAFT", 5},
        CountCase{"combiningAccent", "e\u0301e\u0301", 2},
        CountCase{"familyEmoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        CountCase{"flag", "\U0001F1EA\U0001F1F8", 1},
        CountCase{"crlf", "\r\n", 1},
        CountCase{"hangulJamo", "\u1100\u1161\u11A8", 1},
        CountCase{"invalid", "a\xc3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeText, trimsOnlyTheNamedCharacters)
{
    EXPECT_EQ(UnicodeText::trimmingWhitespace(" \t\u00a0a b\u3000 "), "a b");
    // Line breaks survive this variant; the next one removes them too.
    EXPECT_EQ(UnicodeText::trimmingWhitespace("\na\n"), "\na\n");
    EXPECT_EQ(UnicodeText::trimmingWhitespaceAndNewlines("\r\n\u0085\u2028\u2029 a\u00e9 \n"), "a\u00e9");
    EXPECT_EQ(UnicodeText::trimmingWhitespaceAndNewlines("\u200b"), "\u200b"); // Cf, not whitespace
    EXPECT_EQ(UnicodeText::trimmingWhitespaceAndNewlines("   "), "");
}

TEST(UnicodeText, controlCharactersAreCcAndCf)
{
    // The last entry is malformed UTF-8, which is reported as a control character.
    for (const char* text : {"\x01", "a\x7f", "\u0085", "\u200d", "\u202e", "\ufeff", "\xff"})
        EXPECT_TRUE(UnicodeText::containsControlCharacter(text)) << text;
    // U+2028 is a line separator, category Zl, so it falls outside both categories.
    for (const char* text : {"", "a b", "\u00e9", "\u2028", "\U0001F600"})
        EXPECT_FALSE(UnicodeText::containsControlCharacter(text)) << text;
}

TEST(UnicodeText, canonicalEquivalence)
{
    EXPECT_TRUE(UnicodeText::canonicallyEquivalent("\u00c5", "A\u030a"));
    EXPECT_TRUE(UnicodeText::canonicallyEquivalent("\u212b", "\u00c5")); // Angstrom sign
    EXPECT_FALSE(UnicodeText::canonicallyEquivalent("\ufb01", "fi")); // compatibility only
    // Decoding both bad bytes to the replacement character would make these texts look equal.
    EXPECT_FALSE(UnicodeText::canonicallyEquivalent("a\xff", "a\xfe"));
    EXPECT_EQ(UnicodeText::canonicalComposition("e\u0301"), "\u00e9");
    EXPECT_EQ(UnicodeText::canonicalComposition("\xff"), std::nullopt);
}

} // namespace
