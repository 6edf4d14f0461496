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

const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

struct CutCase
{
    const char* name;
    std::string text;
    std::size_t maximum;
    std::size_t maximumBytes;
    UnicodeText::Measure measure;
    std::string expected;

    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class LeadingCharacters : public testing::TestWithParam<CutCase>
{
};

TEST_P(LeadingCharacters, cutsBetweenWholeCharacters)
{
    const auto& row = GetParam();
    EXPECT_EQ(UnicodeText::leadingCharacters(row.text, row.maximum, row.maximumBytes, row.measure), row.expected);
}

constexpr auto characters = UnicodeText::Measure::characters;
constexpr auto scalars = UnicodeText::Measure::scalars;
constexpr auto anyBytes = std::string_view::npos;

INSTANTIATE_TEST_SUITE_P(Texts,
    LeadingCharacters,
    testing::Values(CutCase{"short", "abc", 5, anyBytes, characters, "abc"},
        CutCase{"accentStaysWithItsLetter", "abe\u0301cd", 3, anyBytes, characters, "abe\u0301"},
        CutCase{"scalarsNeverSplitALetterFromItsAccent", "abe\u0301cd", 3, anyBytes, scalars, "ab"},
        CutCase{"scalarsCountTheAccent", "abe\u0301cd", 4, anyBytes, scalars, "abe\u0301"},
        CutCase{"familyIsOneCharacter", "x" + family + "y", 2, anyBytes, characters, "x" + family},
        CutCase{"familyIsCutWholeByScalars", "x" + family + "y", 3, anyBytes, scalars, "x"},
        CutCase{"familyIsCutWholeByBytes", "x" + family + "y", 5, family.size(), characters, "x"},
        CutCase{"bytesBound", "\u00e9\u00e9\u00e9", 5, 5, characters, "\u00e9\u00e9"},
        CutCase{
            "flagStaysWhole", "\U0001F1EA\U0001F1F8\U0001F1EB\U0001F1F7", 3, anyBytes, scalars, "\U0001F1EA\U0001F1F8"},
        CutCase{"invalidGivesNothing", "ab\xff", 5, anyBytes, characters, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterCase
{
    const char* name;
    std::string text;
    std::string kept;

    friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

class StrayControlCharacters : public testing::TestWithParam<FilterCase>
{
};

// A joiner is kept only inside an emoji sequence; every other control or format character goes.
TEST_P(StrayControlCharacters, areDroppedWhileJoinersInsideACharacterStay)
{
    const auto& row = GetParam();
    const std::string kept = UnicodeText::droppingStrayControlCharacters(row.text);
    EXPECT_EQ(kept, row.kept);
    EXPECT_FALSE(UnicodeText::containsStrayControlCharacter(kept));
    EXPECT_EQ(UnicodeText::containsStrayControlCharacter(row.text), kept != row.text);
}

INSTANTIATE_TEST_SUITE_P(Texts,
    StrayControlCharacters,
    testing::Values(FilterCase{"plain", "Trip \u00e9t\u00e9", "Trip \u00e9t\u00e9"},
        FilterCase{"family", "A " + family, "A " + family},
        FilterCase{"thumbsUpWithSkinTone", "\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
        FilterCase{"controlAndFormat",
            "a\x01"
            "b\u200Bc\u202Ed\ufeff",
            "abcd"},
        FilterCase{"joinerBetweenLetters", "a\u200Db", "ab"},
        FilterCase{"leadingJoiner", "\u200D\U0001F469", "\U0001F469"},
        FilterCase{"trailingJoiner", "\U0001F469\u200D", "\U0001F469"},
        FilterCase{"joinerAfterADroppedCharacter", "\U0001F468\u200B\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
        FilterCase{"invalidBytes",
            "a\xff"
            "b",
            "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeText, boundsTheScalarsOfEachCharacter)
{
    std::string zalgo = "a";
    for (int i = 0; i < 40; ++i)
        zalgo += "\u0301";
    std::string expected = "a";
    for (int i = 0; i < 7; ++i)
        expected += "\u0301";
    EXPECT_EQ(UnicodeText::boundingCharacterLength(zalgo + "b" + zalgo + "\n", 8), expected + "b" + expected + "\n");
    EXPECT_EQ(UnicodeText::boundingCharacterLength("x" + family + "e\u0301", 8), "x" + family + "e\u0301");
    EXPECT_EQ(UnicodeText::boundingCharacterLength("x" + family, 3), "x\U0001F468\u200D\U0001F469");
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
