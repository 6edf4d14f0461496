/*
 * Checks the path from a stored language choice to a translated text: choosing the language,
 * finding format specifiers, decoding the table, and matching a finished English text against
 * templates. A text is first looked up as it stands; otherwise the best template that covers the
 * whole text supplies captured parts, which are placed into the translation. If nothing fits, the
 * English comes back unchanged. The matcher is also compared with std::regex on random small
 * inputs and given long texts that would exhaust a backtracking engine.
 */
#include "Catalog/Localization.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <regex>

namespace {

using namespace Quillet;

struct LanguageCase
{
    std::string name;
    // Without a value, nothing was stored, which must act like the choice "system".
    std::optional<std::string> stored;
    std::vector<std::string> preferred;
    std::string_view expected;
};

TEST(L10nLanguage, followsStoredChoiceThenFirstPreferredLanguage)
{
    // Only the exact strings "en" and "es" count as a stored choice. Anything else, such as "fr",
    // "ES" or "es-MX", falls back to the first preferred language: a Spanish one with any region
    // gives "es", and another language, or an empty list, gives "en".
    const std::vector<LanguageCase> cases = {
        {"unknownChoiceFollowsLatinAmericanSpanish", "fr", {"es-419", "en"}, "es"},
        {"systemFollowsMexicanSpanish", "system", {"es-MX"}, "es"},
        {"nothingStoredFollowsSystem", std::nullopt, {"es"}, "es"},
        {"systemOnBritishEnglish", "system", {"en-GB", "es"}, "en"},
        {"systemOnBrazilianPortuguese", "system", {"pt-BR"}, "en"},
        {"systemWithoutPreferredLanguages", "system", {}, "en"},
        {"onlyTheFirstPreferredLanguageCounts", "system", {"en-US", "es-ES"}, "en"},
        {"storedEnglishOnSpanishSystem", "en", {"es-ES"}, "en"},
        {"storedSpanishOnEnglishSystem", "es", {"en-US"}, "es"},
        {"storedChoiceIsCaseSensitive", "ES", {"en-US"}, "en"},
        {"storedRegionalTagIsNotAChoice", "es-MX", {"en-US"}, "en"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The view points into the row's own string, which outlives the call below.
        const std::optional<std::string_view> stored
            = row.stored ? std::optional<std::string_view>(*row.stored) : std::nullopt;
        EXPECT_EQ(L10n::language(stored, row.preferred), row.expected);
    }
}

struct SpecifierCase
{
    std::string name;
    std::string text;
    // Conversion and explicit position of each specifier found, in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
};

TEST(L10nFormatSpecifiers, findsOnlyTheSupportedConversions)
{
    // In "%1$s %12d" the first part has an unsupported conversion and is passed over, and the 12
    // is a width, not a position, because no dollar sign follows. In "100% done" the space after
    // the percent sign is not taken as a flag, although printf would allow it, so "% d" stays
    // plain text.
    const std::vector<SpecifierCase> cases = {
        {"numbersAndNames", "%lld of %@ (%ld, %d, %u)", {{"lld", {}}, {"@", {}}, {"ld", {}}, {"d", {}}, {"u", {}}}},
        {"positionsAndFlags", "%2$@ then %1$-08.2f", {{"@", "2"}, {"f", "1"}}},
        {"otherConversionsStayLiteral", "%s %x %5$s %", {}},
        {"percentWithoutConversion", "100% done, 50 % off", {}},
        {"adjacentSpecifiers", "%@%lld", {{"@", {}}, {"lld", {}}}},
        // The second percent sign starts a specifier of its own.
        {"doubledPercentBeforeConversion", "%%d", {{"d", {}}}},
        {"positionWithoutConversionFallsBackToFlags", "%1$s %12d", {{"d", {}}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::optional<std::string>>> found;
        for (const auto& specifier : L10n::formatSpecifiers(row.text))
            found.emplace_back(specifier.conversion, specifier.position);
        EXPECT_EQ(found, row.expected);
    }
}

TEST(L10nFormatSpecifiers, reportsWhereEachSpecifierStands)
{
    const auto found = L10n::formatSpecifiers("Page %3$lld!");
    ASSERT_EQ(found.size(), 1u);
    // "Page " takes indexes 0 to 4, so the specifier starts at 5. Its length covers the percent
    // sign and the position as well: "%3$lld" has 6 characters.
    EXPECT_EQ(found[0].offset, 5u);
    EXPECT_EQ(found[0].length, 6u);
}

// A small table that shows each rule; the shipped table is checked in SpanishTableTests.
class L10nTranslator : public ::testing::Test
{
protected:
    // Goes through JSON text, so these tests use the same decoding as any table given to fromJSON.
    static L10n::Translator make(const nlohmann::json& table) { return L10n::Translator::fromJSON(table.dump()); }

    // The nested braces become a JSON object because every element is a pair that begins with a
    // string. nlohmann::json keeps object keys sorted, so the order of these lines has no
    // influence on which template wins.
    const L10n::Translator translator = make({
        {"Delete all", "Borrar todo"},
        {"Delete %@", "Borrar %@"},
        {"%lld files selected", "%lld archivos seleccionados"},
        {"Move %@ to %@", "Mover a %2$@ el %1$@"},
        {"Choose files for %@", "Elige archivos para %@"},
        {"resize images", "redimensionar imágenes"},
        {"Renamed %@", "Renombrado: %@"},
        {"Page %lld, selected", "Página %lld, seleccionada"},
        {"%@ selected", "%@ seleccionados"},
        {"%@ cd", "primero %@"},
        {"ab %@", "segundo %@"},
        {"Cafe\u0301 %@", "uno %@"},
        {"%@ menu", "otro %@"},
        {"Rename %@ to %@", "Renombrar %@ como %@"},
        {"Keep %@", "Conservar {0} y %@"},
        {"Join %@ and %@", "Unir %1$@ y %1$@"},
        {"Send %@ or %@", "Enviar %3$@ o %1$@"},
        {"Mix %@ with %@", "Mezclar %0$@ con %1$@"},
        {"Open %@", "Abrir"},
        {"Close %@", "Cerrar %@ y %@"},
        {"x%lld", "x%lld"},
        {"Progress %s at %@", "Progreso %s en %@"},
        {"Note: %@", "Nota: %@"},
        {"Split %@a%@a%@b", "<%@|%@|%@>"},
    });
};

struct TranslationCase
{
    std::string name;
    std::string english;
    std::string expected;
};

void expectTranslations(const L10n::Translator& translator, const std::vector<TranslationCase>& cases)
{
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(translator.text(row.english, L10n::spanish), row.expected);
    }
}

TEST_F(L10nTranslator, leavesEveryTextUnchangedInOtherLanguages)
{
    // The language must match exactly; "ES" in capitals is treated as another language. Both the
    // exact lookup and the template path are tried.
    for (const std::string_view language : {"en", "", "fr", "ES"}) {
        SCOPED_TRACE(std::string(language));
        EXPECT_EQ(translator.text("Delete all", language), "Delete all");
        EXPECT_EQ(translator.text("Delete notes.txt", language), "Delete notes.txt");
    }
}

TEST_F(L10nTranslator, translatesExactTextsAndTemplates)
{
    // In "Move a.txt to Docs" the captures are 1 = "a.txt" and 2 = "Docs", and the translation
    // asks for 2 before 1. In "xaaaab" each capture takes the least it can but at least one
    // character: "x", a literal a, "a", a literal a, then "a" before the final b.
    expectTranslations(translator,
        {
            {"exactTextBeatsMatchingTemplate", "Delete all", "Borrar todo"},
            {"nameInserted", "Delete notes.txt", "Borrar notes.txt"},
            {"numberInserted", "12 files selected", "12 archivos seleccionados"},
            {"positionsReorderValues", "Move a.txt to Docs", "Mover a Docs el a.txt"},
            {"insertedKeyIsTranslated", "Choose files for resize images", "Elige archivos para redimensionar imágenes"},
            {"insertedKeyMatchesExactlyOnly", "Choose files for Resize images", "Elige archivos para Resize images"},
            {"insertedValueSpansLines", "Renamed first\nsecond\r\nthird", "Renombrado: first\nsecond\r\nthird"},
            {"trailingLineBreakIsCaptured", "Renamed a.txt\n", "Renombrado: a.txt\n"},
            {"unknownTextStaysEnglish", "Nothing like this", "Nothing like this"},
            {"templateMatchesWholeTextOnly", "Please Delete a.txt", "Please Delete a.txt"},
            {"insertedPartIsNeverEmpty", "Delete ", "Delete "},
            {"unsupportedConversionIsLiteral", "Progress %s at 50", "Progreso %s en 50"},
            {"unsupportedConversionMustMatchLiterally", "Progress 10 at 50", "Progress 10 at 50"},
            {"lazyLeftmostCaptures", "Split xaaaab", "<x|a|a>"},
        });
}

TEST_F(L10nTranslator, prefersMoreLettersOutsideSpecifiersThenTheKeyThatSortsFirst)
{
    expectTranslations(translator,
        {
            // "Page %lld, selected" has more characters outside its specifier than "%@ selected".
            {"moreSpecificWins", "Page 3, selected", "Página 3, seleccionada"},
            {"lessSpecificStillApplies", "4 selected", "4 seleccionados"},
            // "%@ cd" and "ab %@" tie; "%@ cd" sorts first.
            {"tieGoesToFirstKey", "ab cd", "primero ab"},
            // A decomposed accent is one character: "Café " ties with " menu", and "%@ menu" sorts first.
            {"charactersAreGraphemeClusters", "Cafe\u0301 menu", "otro Cafe\u0301"},
        });
}

TEST_F(L10nTranslator, substitutesInsertedPartsInOnePass)
{
    // The captured "{1}" looks like a slot for the second value. If filled text were scanned
    // again, it would turn into "b.txt", so inserted parts must never be searched for
    // placeholders.
    expectTranslations(translator,
        {
            {"placeholderInName", "Rename {1} to b.txt", "Renombrar {1} como b.txt"},
            {"specifierInName", "Rename %@ to {0}", "Renombrar %@ como {0}"},
            {"bracesInTranslationStayLiteral", "Keep a.txt", "Conservar {0} y a.txt"},
        });
}

TEST_F(L10nTranslator, skipsKeysThatCannotBeTemplates)
{
    // A key is a template only if its translation uses each captured part exactly once, with
    // positions counted from 1, and if it has at least two characters outside its specifiers.
    // "Join" uses part 1 twice, "Send" asks for a third part of two, and "x%lld" has a single
    // letter.
    expectTranslations(translator,
        {
            {"indexUsedTwice", "Join a and b", "Join a and b"},
            {"indexOutOfRange", "Send a or b", "Send a or b"},
            {"positionZero", "Mix a with b", "Mix a with b"},
            {"translationWithFewerSpecifiers", "Open a.txt", "Open a.txt"},
            {"translationWithMoreSpecifiers", "Close a.txt", "Close a.txt"},
            {"singleLetterOutsideSpecifiers", "x5", "x5"},
        });
    // Such keys still translate by exact lookup.
    EXPECT_EQ(translator.text("Join %@ and %@", L10n::spanish), "Unir %1$@ y %1$@");
}

TEST_F(L10nTranslator, matchesTemplatesUpToTheByteCapOnly)
{
    // The prefix "Note: " has 6 bytes, so this text is exactly 8000 bytes long and still matches.
    // One more byte puts the next text over the cap, and it stays English.
    const std::string atCap = "Note: " + std::string(8000 - 6, 'a');
    const std::string overCap = atCap + "a";
    EXPECT_EQ(translator.text(atCap, L10n::spanish), "Nota: " + atCap.substr(6));
    EXPECT_EQ(translator.text(overCap, L10n::spanish), overCap);

    // Exact lookup has no such cap: this key has 9000 bytes and is still translated.
    const std::string longKey(9000, 'k');
    const auto withLongKey = make({{longKey, "largo"}, {"Note: %@", "Nota: %@"}});
    EXPECT_EQ(withLongKey.text(longKey, L10n::spanish), "largo");
}

// Texts that make a backtracking matcher try every way of placing the literal pieces before it gives up.
TEST(L10nTemplateMatching, returnsAtOnceForPathologicalTexts)
{
    std::string pieces;
    std::string placed;
    // Twelve wildcards, each followed by the same letter, give a backtracking matcher a huge
    // number of ways to split a long run of that letter.
    for (int i = 0; i < 12; ++i) {
        pieces += "%@a";
        placed += "%@|";
    }
    // Tried first (more letters), and cannot match: the text holds no "x".
    const std::string missingLiteralKey = pieces + "%@x%@b";
    // This key has 13 characters outside its specifiers, twelve a and one b. The key above has 14
    // because of its x, so it is tried and rejected before this one.
    const std::string matchingKey = pieces + "%@b";
    const auto translator = L10n::Translator::fromJSON(nlohmann::json{
        {missingLiteralKey, placed + "%@|%@"},
        {matchingKey, placed + "%@"},
    }
                                                           .dump());

    // 7001 bytes stay under the 8000-byte cap, so the templates are really tried and the text is
    // not simply returned.
    const std::string text = std::string(7000, 'a') + "b";
    // Every capture but the last is as short as it can be.
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += "a|";
    // Twelve captures of one a and twelve literal a use up 24 of the 7000. The last capture takes
    // the other 6976, up to the final b.
    expected += std::string(7000 - 24, 'a');
    EXPECT_EQ(translator.text(text, L10n::spanish), expected);

    // With only the impossible key there is no later template to fall back on, so the matcher has
    // to establish that nothing fits and return the text as it was.
    const auto withoutMatch = L10n::Translator::fromJSON(nlohmann::json{{missingLiteralKey, placed + "%@|%@"}}.dump());
    EXPECT_EQ(withoutMatch.text(text, L10n::spanish), text);
}

// The matcher must give what a backtracking engine gives for the same pattern, on texts small enough for one.
TEST(L10nTemplateMatching, capturesWhatALazyBacktrackingMatcherCaptures)
{
    // The fixed seed gives the same cases on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20240601);
    // Gives an index from 0 to bound - 1. The bound must be at least 1, since 0 - 1 would wrap
    // round to the largest size.
    auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); };
    const std::vector<std::string> literalChoices = {"", "a", "b", "ab", "ba", "aa"};
    int compared = 0;
    while (compared < 400) {
        // One to three specifiers, with a literal before, between and after them, so there is
        // always one literal more than specifiers. Literals may be empty, which also produces
        // specifiers that touch.
        const std::size_t count = 1 + pick(3);
        std::vector<std::string> literals;
        for (std::size_t i = 0; i <= count; ++i)
            literals.push_back(literalChoices[pick(literalChoices.size())]);
        std::string key;
        std::string value;
        std::string pattern = "^";
        std::size_t letters = 0;
        for (std::size_t i = 0; i <= count; ++i) {
            key += literals[i];
            // The literals can go into the pattern unescaped because they consist only of a and b.
            pattern += literals[i];
            letters += literals[i].size();
            if (i < count) {
                key += "%@";
                value += i == 0 ? "%@" : "|%@";
                // [\s\S] also matches line breaks, which a dot would not, and the random texts
                // contain them. The lazy +? takes at least one character, like the translator's
                // captures.
                pattern += "([\\s\\S]+?)";
            }
        }
        // With fewer than two letters outside its specifiers, a key is not used as a template, so
        // the regex would match where the translator must not. Skipped rounds are not counted, and
        // 400 real comparisons still take place.
        if (letters < 2)
            continue;
        pattern += "$";
        std::string text;
        // Up to 11 characters, possibly none, each picked from a, b and line break. The index
        // stops at 2 and never reaches the literal's closing null.
        for (std::size_t length = pick(12); length > 0; --length)
            text += "ab\n"[pick(3)];

        const auto translator = L10n::Translator::fromJSON(nlohmann::json{{key, value}}.dump());
        std::smatch found;
        const std::regex expression(pattern);
        // Stays as it is when the regex finds no match, since the translator then returns the
        // English text.
        std::string expected = text;
        if (std::regex_match(text, found, expression)) {
            expected.clear();
            for (std::size_t group = 1; group <= count; ++group)
                expected += (group == 1 ? "" : "|") + found[static_cast<int>(group)].str();
        }
        SCOPED_TRACE("key " + key + " text " + text);
        EXPECT_EQ(translator.text(text, L10n::spanish), expected);
        ++compared;
    }
}

struct DecodingCase
{
    std::string name;
    std::string json;
};

TEST(L10nTableDecoding, givesAnEmptyTableForAnythingButAnObjectOfStrings)
{
    // Decoding is all or nothing: in the row with a number, the valid entry for "Delete all" is
    // dropped along with the bad one. No row makes fromJSON throw; the translator simply leaves
    // texts in English.
    const std::vector<DecodingCase> cases = {
        {"empty", ""},
        {"notJSON", "{\"Delete all\": \"Borrar todo\""},
        {"array", "[\"Delete all\"]"},
        {"nonStringValue", "{\"Delete all\": \"Borrar todo\", \"Count\": 3}"},
        {"nullValue", "{\"Delete all\": null}"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto translator = L10n::Translator::fromJSON(row.json);
        EXPECT_TRUE(translator.translations().empty());
        EXPECT_EQ(translator.text("Delete all", L10n::spanish), "Delete all");
    }
    // The same entry on its own decodes, so the empty tables above come from the damage and not
    // from the entry.
    const auto decoded = L10n::Translator::fromJSON("{\"Delete all\": \"Borrar todo\"}");
    EXPECT_EQ(decoded.translations().size(), 1u);
    EXPECT_EQ(decoded.text("Delete all", L10n::spanish), "Borrar todo");
}

} // namespace
