#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Stores/Recipes.h"
#include "Support/ErrorChecks.h"
#include "Support/RecipeSamples.h"

using namespace Quillet;
using namespace Quillet::Testing;
using W = WorkflowID;
using Code = QuilletError::Code;

namespace {

struct ChainCase
{
    const char* name;
    std::vector<WorkflowID> tasks;
    // Nothing when the chain is valid.
    std::optional<Code> error;

    friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }
};

class RecipeChains : public testing::TestWithParam<ChainCase>
{
};

TEST_P(RecipeChains, validateAcceptsOnlyFittingChainsOfAllowedTasks)
{
    const auto& row = GetParam();
    std::vector<RecipeStep> steps;
    for (auto task : row.tasks)
        steps.push_back(stepFor(task));
    Recipe recipe("Chain", std::move(steps), UUID::random());
    if (row.error)
        EXPECT_EQ(QuilletTest::unlessThrows(*row.error, [&] { recipe.validate(); }), "");
    else
        EXPECT_NO_THROW(recipe.validate());
}

const std::vector<WorkflowID> eightImageSteps(8, W::resizeImages);
const std::vector<WorkflowID> nineImageSteps(9, W::resizeImages);

INSTANTIATE_TEST_SUITE_P(Recipe,
    RecipeChains,
    testing::Values(ChainCase{"renamePassesTheImageKindOn", {W::resizeImages, W::renameFiles, W::imagesToPDF}, {}},
        ChainCase{"extractedTextCanBeCleaned", {W::extractPDFText, W::textCleanup}, {}},
        ChainCase{"recognisedImageTextCanBeCleaned", {W::imageOCR, W::textCleanup}, {}},
        ChainCase{"firstStepWithoutKindConstrainsNothing", {W::renameFiles, W::mergePDF}, {}},
        ChainCase{"scansIntoOneCompressedPDF", {W::ocrPDF, W::mergePDF, W::compressPDF}, {}},
        ChainCase{"eightStepsAreAccepted", eightImageSteps, {}},
        ChainCase{"cleanupNeedsText", {W::ocrPDF, W::textCleanup}, Code::incompatibleRecipe},
        ChainCase{"imageStepCannotFollowAPDF", {W::imagesToPDF, W::compressImages}, Code::incompatibleRecipe},
        ChainCase{
            "renameKeepsImagesImages", {W::resizeImages, W::renameFiles, W::compressPDF}, Code::incompatibleRecipe},
        ChainCase{"oneStepIsTooFew", {W::resizeImages}, Code::incompatibleRecipe},
        ChainCase{"nineStepsAreTooMany", nineImageSteps, Code::incompatibleRecipe},
        ChainCase{"noStepsAtAll", {}, Code::incompatibleRecipe},
        ChainCase{"protectIsNotAllowed", {W::mergePDF, W::protectPDF}, Code::incompatibleRecipe},
        ChainCase{"splitIsNotAllowed", {W::splitPDF, W::compressPDF}, Code::incompatibleRecipe},
        ChainCase{"mediaIsNotAllowed", {W::transcodeVideo, W::renameFiles}, Code::incompatibleRecipe}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase
{
    const char* name;
    std::string recipeName;
    bool accepted;

    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class RecipeNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(RecipeNames, nameMustBeNonBlankAndAtMost100BytesAsStored)
{
    auto recipe = recipeOf(GetParam().recipeName, {W::ocrPDF, W::mergePDF});
    if (GetParam().accepted)
        EXPECT_NO_THROW(recipe.validate());
    else
        EXPECT_QUILLET_ERROR(incompatibleRecipe, recipe.validate());
}

INSTANTIATE_TEST_SUITE_P(Recipe,
    RecipeNames,
    testing::Values(NameCase{"spacesOnly", "     ", false},
        NameCase{"empty", "", false},
        NameCase{"lineBreaksAndTabs", "\n\t\r\n", false},
        NameCase{"noBreakAndIdeographicSpaces", "\u00a0\u3000", false},
        NameCase{"exactly100BytesCountingSpaces", "  " + std::string(96, 'a') + "  ", true},
        NameCase{"101BytesCountingSpaces", "  " + std::string(96, 'a') + "   ", false},
        NameCase{"fiftyTwoByteLetters",
            [] {
                std::string text;
                for (int i = 0; i < 50; ++i)
                    text += "ñ";
                return text;
            }(),
            true},
        NameCase{"fiftyOneTwoByteLetters",
            [] {
                std::string text;
                for (int i = 0; i < 51; ++i)
                    text += "ñ";
                return text;
            }(),
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recipe, otherRulesAreCheckedInOrder)
{
    auto recipe = recipeOf("Scans", {W::ocrPDF, W::mergePDF});
    recipe.version = 2;
    EXPECT_QUILLET_ERROR(incompatibleRecipe, recipe.validate());

    recipe = recipeOf("Scans", {W::ocrPDF, W::mergePDF});
    recipe.steps[1].id = recipe.steps[0].id;
    EXPECT_QUILLET_ERROR(incompatibleRecipe, recipe.validate());

    // The options are checked before the kinds fit: a cleanup step with another task's options
    // fails with the options' error even though it cannot follow a PDF step either.
    recipe = recipeOf("Scans", {W::ocrPDF, W::textCleanup});
    recipe.steps[1].options = WorkflowOptions{WorkflowOptions::MergePDF{}};
    EXPECT_QUILLET_ERROR(invalidOptions, recipe.validate());

    // A task outside the list is refused before its options are looked at.
    recipe = recipeOf("Scans", {W::ocrPDF, W::splitPDF});
    recipe.steps[1].options = WorkflowOptions{WorkflowOptions::MergePDF{}};
    EXPECT_QUILLET_ERROR(incompatibleRecipe, recipe.validate());

    recipe = recipeOf("Photos", {W::resizeImages, W::compressImages});
    recipe.steps[0].options = WorkflowOptions{WorkflowOptions::ResizeImages{0}};
    EXPECT_QUILLET_ERROR(invalidOptions, recipe.validate());
}

TEST(Recipe, allowedTasksAndTheirKinds)
{
    using K = Recipe::Kind;
    const std::vector<std::pair<WorkflowID, std::optional<K>>> inputs
        = {{W::resizeImages, K::image}, {W::convertImages, K::image}, {W::compressImages, K::image},
            {W::stripImageMetadata, K::image}, {W::transformImages, K::image}, {W::renameFiles, std::nullopt},
            {W::imagesToPDF, K::image}, {W::ocrPDF, K::pdf}, {W::compressPDF, K::pdf}, {W::mergePDF, K::pdf},
            {W::extractPDFText, K::pdf}, {W::imageOCR, K::image}, {W::textCleanup, K::text}};
    ASSERT_EQ(Recipe::allowed().size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(Recipe::allowed()[i], inputs[i].first) << i;
        EXPECT_EQ(Recipe::inputKind(inputs[i].first), inputs[i].second) << i;
    }
    EXPECT_EQ(Recipe::outputKind(W::imagesToPDF), K::pdf);
    EXPECT_EQ(Recipe::outputKind(W::extractPDFText), K::text);
    EXPECT_EQ(Recipe::outputKind(W::imageOCR), K::text);
    EXPECT_EQ(Recipe::outputKind(W::renameFiles), std::nullopt);
    for (auto id : allWorkflowIDs()) {
        if (std::ranges::find(Recipe::allowed(), id) != Recipe::allowed().end())
            continue;
        EXPECT_EQ(Recipe::inputKind(id), std::nullopt) << rawValue(id);
        EXPECT_EQ(Recipe::outputKind(id), std::nullopt) << rawValue(id);
    }
}

std::vector<RecipeStep> withoutIdentifiers(std::vector<RecipeStep> steps)
{
    for (auto& step : steps)
        step.id = UUID();
    return steps;
}

TEST(Recipe, templatesAreValidAndFreshOnEveryRead)
{
    auto photos = Recipe::photos();
    auto again = Recipe::photos();
    EXPECT_NO_THROW(photos.validate());
    EXPECT_NE(photos.id, again.id);
    for (std::size_t i = 0; i < photos.steps.size(); ++i)
        EXPECT_NE(photos.steps[i].id, again.steps[i].id);
    EXPECT_EQ(withoutIdentifiers(photos.steps), withoutIdentifiers(again.steps));

    EXPECT_EQ(photos.name, "Photos into a named PDF");
    EXPECT_EQ(photos.version, 1);
    const std::vector<RecipeStep> photoSteps = {
        RecipeStep(W::resizeImages, {WorkflowOptions::ResizeImages{1600}}, UUID()),
        RecipeStep(W::renameFiles,
            {FileOptions{
                FileOptions::Rename{RenameOptions("Photo-", "", "", "", true, false, Quillet::NameCase::unchanged)}}},
            UUID()),
        RecipeStep(W::imagesToPDF, {PDFOptions{PDFOptions::FromImages{}}}, UUID()),
    };
    EXPECT_EQ(withoutIdentifiers(photos.steps), photoSteps);

    auto scans = Recipe::scans();
    EXPECT_NO_THROW(scans.validate());
    EXPECT_NE(scans.id, Recipe::scans().id);
    EXPECT_EQ(scans.name, "Searchable documents, together");
    const std::vector<RecipeStep> scanSteps = {
        RecipeStep(W::ocrPDF, {PDFOptions{PDFOptions::OCR{}}}, UUID()),
        RecipeStep(W::mergePDF, {WorkflowOptions::MergePDF{}}, UUID()),
    };
    EXPECT_EQ(withoutIdentifiers(scans.steps), scanSteps);
}

constexpr const char* goldenRecipe
    = R"({"id":"01010101-0101-0101-0101-010101010101","name":"Scans \/ 2024","steps":[)"
      R"({"id":"02020202-0202-0202-0202-020202020202","options":{"pdf":{"_0":{"ocr":{}}}},"workflowID":"pdf.ocr"},)"
      R"({"id":"03030303-0303-0303-0303-030303030303","options":{"mergePDF":{}},"workflowID":"pdf.merge"}],)"
      R"("version":1})";

Recipe goldenValue()
{
    return Recipe("Scans / 2024",
        {RecipeStep(W::ocrPDF, {PDFOptions{PDFOptions::OCR{}}}, fixedUUID(2)),
            RecipeStep(W::mergePDF, {WorkflowOptions::MergePDF{}}, fixedUUID(3))},
        fixedUUID(1));
}

TEST(RecipeCoding, storedFormBothWays)
{
    EXPECT_EQ(JSONWriter::storedState(toJSON(goldenValue())), goldenRecipe);
    EXPECT_EQ(recipeFromJSON(JSONReader::parse(goldenRecipe)), goldenValue());
    // Lower-case identifiers and an unescaped "/" read the same.
    auto relaxed = std::string(goldenRecipe);
    relaxed.replace(relaxed.find("\\/"), 2, "/");
    EXPECT_EQ(recipeFromJSON(JSONReader::parse(relaxed)), goldenValue());
}

struct ReadingCase
{
    const char* name;
    const char* from;
    const char* to;
    DecodingError::Kind kind;

    friend void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }
};

class RecipeReading : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(RecipeReading, refusesDocumentsOfTheWrongShape)
{
    auto text = std::string(goldenRecipe);
    auto at = text.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view(GetParam().from).size(), GetParam().to);
    try {
        recipeFromJSON(JSONReader::parse(text));
        FAIL() << "read " << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Recipe,
    RecipeReading,
    testing::Values(ReadingCase{"missingVersion", R"(,"version":1)", "", DecodingError::Kind::keyNotFound},
        ReadingCase{"fractionalVersion", R"("version":1})", R"("version":1.5})", DecodingError::Kind::typeMismatch},
        ReadingCase{"nullName", R"("Scans \/ 2024")", "null", DecodingError::Kind::valueNotFound},
        ReadingCase{"malformedIdentifier", "01010101-0101", "01010101-Z101", DecodingError::Kind::dataCorrupted},
        ReadingCase{"unknownTask", R"("pdf.ocr")", R"("pdf.scan")", DecodingError::Kind::dataCorrupted},
        ReadingCase{"stepsNotAnArray", R"("steps":[)", R"("steps":{},"other":[)", DecodingError::Kind::typeMismatch},
        ReadingCase{"optionsWithTwoCases", R"({"mergePDF":{}})", R"({"mergePDF":{},"checksum":{}})",
            DecodingError::Kind::typeMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
