#include "Files/SafeNames.h"

#include "Support/ErrorChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace SafeNames = Quillet::SafeNames;

namespace {

struct RefusedName
{
    const char* name;
    std::string text;

    friend void PrintTo(const RefusedName& row, std::ostream* out) { *out << row.name; }
};

class RefusedNameTest : public ::testing::TestWithParam<RefusedName>
{
};

TEST_P(RefusedNameTest, isUnsafePath)
{
    EXPECT_QUILLET_ERROR(unsafePath, SafeNames::components(GetParam().text));
}

std::string repeated(const std::string& piece, int count, const std::string& separator)
{
    std::string result;
    for (int index = 0; index < count; ++index)
        result += (index ? separator : "") + piece;
    return result;
}

INSTANTIATE_TEST_SUITE_P(Rows,
    RefusedNameTest,
    ::testing::Values(RefusedName{"empty", ""},
        RefusedName{"doubledSeparator", "a//b"},
        RefusedName{"leadingSeparator", "/a"},
        RefusedName{"trailingSeparator", "a/"},
        RefusedName{"loneFullStop", "."},
        RefusedName{"parentComponent", "a/../b"},
        RefusedName{"colon", "a:b.txt"},
        RefusedName{"backslash", "a\\b.txt"},
        RefusedName{"tab", "a\tb.txt"},
        RefusedName{"zeroWidthSpace", "a\u200Bb.txt"},
        RefusedName{"joinerBetweenLetters", "a\u200Db.txt"},
        RefusedName{"loneJoiner", "\u200D.txt"},
        RefusedName{"rightToLeftOverride", "gnp.\u202Eexe"},
        RefusedName{"delete", "a\x7F"},
        RefusedName{"notUTF8", "caf\xE9.txt"},
        RefusedName{"overlongSlash", "a\xC0\xAF"},
        RefusedName{"component241Bytes", std::string(241, 'x')},
        RefusedName{"thirteenComponents", repeated("a", 13, "/")},
        RefusedName{"name1001Bytes", repeated(std::string(200, 'x'), 5, "/") + "y"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeNames, acceptsNamesAtTheLimits)
{
    EXPECT_EQ(SafeNames::components("Item 001/Report.pdf"), (std::vector<std::string>{"Item 001", "Report.pdf"}));
    EXPECT_EQ(SafeNames::components(std::string(240, 'x')).size(), 1u);
    EXPECT_EQ(SafeNames::components(repeated("a", 12, "/")).size(), 12u);
    // Five 199-byte components and four separators: exactly 1,000 bytes.
    EXPECT_EQ(SafeNames::components(repeated(std::string(199, 'x'), 5, "/") + "x").size(), 5u);
    EXPECT_EQ(SafeNames::components("Café ñandú.txt").size(), 1u);
    EXPECT_EQ(SafeNames::components(".hidden").size(), 1u);
    // The joiners of an emoji sequence belong to the character.
    EXPECT_EQ(SafeNames::components("\U0001F468\u200D\U0001F469\u200D\U0001F467 trip.png").size(), 1u);
}

struct UniqueCase
{
    const char* name;
    std::vector<std::string> taken;
    std::string wanted;
    std::string expected;

    friend void PrintTo(const UniqueCase& row, std::ostream* out) { *out << row.name; }
};

class UniqueNameTest : public ::testing::TestWithParam<UniqueCase>
{
};

TEST_P(UniqueNameTest, numbersBeforeTheExtension)
{
    const auto& row = GetParam();
    std::set<std::string> used;
    for (const auto& name : row.taken)
        used.insert(SafeNames::key(name));
    EXPECT_EQ(SafeNames::unique(row.wanted, used), row.expected);
    EXPECT_TRUE(used.contains(SafeNames::key(row.expected)));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    UniqueNameTest,
    ::testing::Values(UniqueCase{"free", {}, "Report.pdf", "Report.pdf"},
        UniqueCase{"caseInsensitive", {"report.pdf"}, "Report.PDF", "Report (2).PDF"},
        UniqueCase{"third", {"Report.pdf", "Report (2).pdf"}, "Report.pdf", "Report (3).pdf"},
        UniqueCase{"noExtension", {"notes"}, "notes", "notes (2)"},
        UniqueCase{"hiddenHasNoExtension", {".hidden"}, ".hidden", ".hidden (2)"},
        UniqueCase{"lastExtensionOnly", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar (2).gz"},
        UniqueCase{"inSubFolder", {"Item 001/a.png"}, "Item 001/a.png", "Item 001/a (2).png"},
        UniqueCase{"composition", {"Cafe\u0301.txt"}, "Caf\u00E9.txt", "Caf\u00E9 (2).txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeNames, uniqueGivesUpAfterTenThousandAttempts)
{
    std::set<std::string> used;
    used.insert("a.txt");
    for (int attempt = 2; attempt < SafeNames::uniqueAttempts; ++attempt)
        used.insert("a (" + std::to_string(attempt) + ").txt");
    EXPECT_EQ(SafeNames::unique("a.txt", used), "a (10000).txt");
    EXPECT_QUILLET_ERROR(unsafePath, SafeNames::unique("a.txt", used));
    EXPECT_QUILLET_ERROR(unsafePath, SafeNames::unique("a/../b", used));
}

TEST(SafeNames, numberedNameMustStillFit)
{
    // 240 bytes fit, the same name with " (2)" does not.
    const std::string name = std::string(236, 'x') + ".txt";
    std::set<std::string> used{SafeNames::key(name)};
    EXPECT_QUILLET_ERROR(unsafePath, SafeNames::unique(name, used));
}

TEST(SafeNames, keyComposesThenLowersWithoutLocale)
{
    EXPECT_EQ(SafeNames::key("Cafe\u0301.TXT"), "caf\u00E9.txt");
    EXPECT_EQ(SafeNames::key("\u0130stanbul"), SafeNames::key("i\u0307stanbul"));
    EXPECT_EQ(SafeNames::key("\u00C5NGSTR\u00D6M"), "\u00E5ngstr\u00F6m");
    EXPECT_NE(SafeNames::key("caf\xE9"), ""); // invalid bytes are replaced, never refused
}

std::string repeated(std::string_view text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

struct NumberedOutputCase
{
    const char* name;
    std::string input;
    std::string extension;
    std::string expected;
    Quillet::UnicodeText::Measure measure = Quillet::UnicodeText::Measure::characters;

    friend void PrintTo(const NumberedOutputCase& row, std::ostream* out) { *out << row.name; }
};

class NumberedOutput : public testing::TestWithParam<NumberedOutputCase>
{
};

TEST_P(NumberedOutput, formsASafeNameFromTheInput)
{
    const auto& row = GetParam();
    const auto name = SafeNames::numberedOutput(7, "/in/" + row.input, row.extension, "Image", 60, row.measure);
    EXPECT_EQ(name, row.expected);
    EXPECT_NO_THROW(SafeNames::components(name));
}

INSTANTIATE_TEST_SUITE_P(Names,
    NumberedOutput,
    testing::Values(NumberedOutputCase{"plain", "Photo.JPG", ".png", "007-Photo.png"},
        NumberedOutputCase{"dropsControlFormatAndSeparators",
            "a\x01"
            "b\u200B"
            "c:d\\e.jpg",
            ".png", "007-abcde.png"},
        NumberedOutputCase{"invalidUTF8Dropped", "caf\xE9.jpg", ".png", "007-caf.png"},
        NumberedOutputCase{"nothingLeftGivesTheFallback", "\u200B.jpg", ".tiff", "007-Image.tiff"},
        NumberedOutputCase{
            "cutToSixtyCharacters", repeated("x", 70) + ".jpg", ".png", "007-" + repeated("x", 60) + ".png"},
        NumberedOutputCase{"accentKeptAtTheCut", repeated("x", 59) + "e\u0301z.jpg", ".png",
            "007-" + repeated("x", 59) + "e\u0301.png"},
        NumberedOutputCase{"scalarsCutBeforeAnAccentedLetter", repeated("x", 59) + "e\u0301z.jpg", ".png",
            "007-" + repeated("x", 59) + ".png", Quillet::UnicodeText::Measure::scalars},
        NumberedOutputCase{"familyEmojiKeptWhole", repeated("x", 59) + family + "z.jpg", ".png",
            "007-" + repeated("x", 59) + family + ".png"},
        NumberedOutputCase{"familyEmojiNotSplitByScalars", repeated("x", 57) + family + "z.jpg", ".png",
            "007-" + repeated("x", 57) + ".png", Quillet::UnicodeText::Measure::scalars},
        NumberedOutputCase{"strayJoinerDropped", "a\u200Db.jpg", ".png", "007-ab.png"},
        // Sixty four-byte scalars are 240 bytes: the base is cut by bytes so the whole name still fits.
        NumberedOutputCase{
            "cutByBytes", repeated("\U0001F600", 60) + ".jpg", ".jpeg", "007-" + repeated("\U0001F600", 57) + ".jpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
