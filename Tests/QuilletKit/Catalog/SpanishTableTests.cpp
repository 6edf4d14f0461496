#include "Catalog/Catalog.h"
#include "Catalog/Localization.h"
#include "Catalog/SpanishTable.h"
#include "Core/QuilletError.h"
#include "Support/FeedbackTopic.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// Checks over the table compiled into the library, so that a faulty edit of Resources/Spanish.json fails here.
namespace {

using namespace Quillet;

// Matches do not overlap: "aa" occurs twice in "aaaa". The word must not be empty, since the
// search would then stay in place and loop forever.
std::size_t occurrences(std::string_view text, std::string_view word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

bool hasEntry(std::string_view english)
{
    return L10n::translations().contains(english);
}

TEST(SpanishTable, decodesAsAnObjectOfNonEmptyStrings)
{
    const auto document = nlohmann::json::parse(L10n::embeddedSpanishTable());
    ASSERT_TRUE(document.is_object());
    for (const auto& [key, value] : document.items()) {
        SCOPED_TRACE(key);
        // Fatal, because get<std::string>() on the next line throws for a value that is not a
        // string.
        ASSERT_TRUE(value.is_string());
        EXPECT_FALSE(value.get<std::string>().empty());
    }
    // Equal sizes show that loading the table dropped no entry.
    EXPECT_EQ(L10n::translations().size(), document.size());
    EXPECT_FALSE(L10n::translations().empty());
}

TEST(SpanishTable, valuesHoldTheSpecifiersOfTheirKeys)
{
    for (const auto& [key, value] : L10n::translations()) {
        SCOPED_TRACE(key);
        const auto keySpecifiers = L10n::formatSpecifiers(key);
        const auto valueSpecifiers = L10n::formatSpecifiers(value);
        ASSERT_EQ(valueSpecifiers.size(), keySpecifiers.size());
        // Each value specifier takes the key's argument at its position (or its own ordinal) once.
        std::vector<bool> used(keySpecifiers.size(), false);
        for (std::size_t ordinal = 0; ordinal < valueSpecifiers.size(); ++ordinal) {
            const auto& specifier = valueSpecifiers[ordinal];
            // Positions count from 1, so "2" means index 1; a specifier without one uses its own
            // place in the value. A position of "0" would wrap to a huge index, which the next
            // check stops before it is used.
            const std::size_t index = specifier.position ? std::stoul(*specifier.position) - 1 : ordinal;
            ASSERT_LT(index, keySpecifiers.size());
            // With equal counts and no index taken twice, every argument of the key is used.
            EXPECT_FALSE(used[index]);
            used[index] = true;
            EXPECT_EQ(specifier.conversion, keySpecifiers[index].conversion);
        }
    }
}

// Every key with specifiers must work as a template: a sentence built from it comes out as its value.
TEST(SpanishTable, everyTemplateKeyTranslatesItsOwnSentences)
{
    for (const auto& [key, value] : L10n::translations()) {
        const auto keySpecifiers = L10n::formatSpecifiers(key);
        if (keySpecifiers.empty())
            continue;
        SCOPED_TRACE(key);
        std::vector<std::string> samples;
        std::string english;
        std::size_t from = 0;
        for (const auto& specifier : keySpecifiers) {
            // Text arguments get numbered samples such as Zq-0 and Zq-1, so a swap of two shows in
            // the result. Other conversions all get 7.
            samples.push_back(specifier.conversion == "@" ? "Zq-" + std::to_string(samples.size()) : "7");
            english += key.substr(from, specifier.offset - from) + samples.back();
            from = specifier.offset + specifier.length;
        }
        english += key.substr(from);

        std::string expected;
        from = 0;
        const auto valueSpecifiers = L10n::formatSpecifiers(value);
        for (std::size_t ordinal = 0; ordinal < valueSpecifiers.size(); ++ordinal) {
            const auto& specifier = valueSpecifiers[ordinal];
            const std::size_t index = specifier.position ? std::stoul(*specifier.position) - 1 : ordinal;
            // Arguments are picked by index because a translation may reorder them. at() throws on
            // a bad index, so this test does not depend on the previous one having passed.
            expected += value.substr(from, specifier.offset - from) + samples.at(index);
            from = specifier.offset + specifier.length;
        }
        expected += value.substr(from);
        EXPECT_EQ(L10n::text(english, L10n::spanish), expected);
    }
}

TEST(SpanishTable, coversEveryCatalogText)
{
    for (const auto category : allWorkflowCategories())
        EXPECT_TRUE(hasEntry(displayName(category))) << displayName(category);
    for (const auto& definition : WorkflowCatalog::all()) {
        SCOPED_TRACE(std::string(rawValue(definition.id)));
        for (const std::string* text :
            {&definition.title, &definition.subtitle, &definition.outputDescription, &definition.limitation})
            EXPECT_TRUE(hasEntry(*text)) << *text;
    }
}

TEST(SpanishTable, coversEveryFeedbackTopicTitle)
{
    for (const auto topic : allFeedbackTopics())
        EXPECT_TRUE(hasEntry(title(topic))) << title(topic);
}

TEST(SpanishTable, coversEveryErrorMessage)
{
    for (int raw = 0; raw <= static_cast<int>(QuilletError::Code::recoveryConflict); ++raw) {
        const auto code = static_cast<QuilletError::Code>(raw);
        if (code == QuilletError::Code::selectInputs)
            continue;
        const std::string sentence = QuilletError(code).description();
        EXPECT_TRUE(hasEntry(sentence)) << sentence;
    }
    EXPECT_TRUE(hasEntry(std::string(QuilletError::workspaceSpaceSentence)));
    EXPECT_EQ(L10n::text(QuilletError::selectInputs(1).description(), L10n::spanish),
        "Elige al menos 1 archivo para continuar.");
    EXPECT_EQ(L10n::text(QuilletError::selectInputs(2).description(), L10n::spanish),
        "Elige al menos 2 archivos para continuar.");
}

TEST(SpanishTable, keepsTheProductName)
{
    for (const auto& [key, value] : L10n::translations())
        EXPECT_EQ(occurrences(value, "Quillet"), occurrences(key, "Quillet")) << key;
}

} // namespace
