#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/DecodingError.h"
#include "Core/JSONWriter.h"
#include "Files/AtomicWrite.h"
#include "Stores/RecipeStore.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/RecipeSamples.h"
#include "Support/StoreWriters.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace Quillet::Testing;
using namespace QuilletTest;
using W = WorkflowID;

namespace {

class RecipeStoreTest : public testing::Test
{
protected:
    std::filesystem::path storage() const { return m_folder.path() / "Quillet"; }
    std::filesystem::path file() const { return storage() / "Recipes-v1.json"; }
    RecipeStore store() const { return RecipeStore(file()); }

    // Writes `text` as the store file, so a load can be checked to leave it as it was.
    void place(const std::string& text) const
    {
        std::filesystem::create_directories(storage());
        writeFile(file(), text);
    }

    static std::vector<Recipe> valid(std::size_t count)
    {
        std::vector<Recipe> recipes;
        for (std::size_t i = 0; i < count; ++i)
            recipes.push_back(recipeOf("Recipe " + std::to_string(i), {W::ocrPDF, W::mergePDF}));
        return recipes;
    }

    static std::string encoded(const std::vector<Recipe>& recipes)
    {
        auto array = nlohmann::json::array();
        for (const auto& recipe : recipes)
            array.push_back(toJSON(recipe));
        return JSONWriter::storedState(array);
    }

    TemporaryDirectory m_folder;
};

TEST_F(RecipeStoreTest, missingFileLoadsEmptyAndCreatesNothing)
{
    EXPECT_TRUE(store().load().empty());
    EXPECT_FALSE(std::filesystem::exists(storage()));
}

TEST_F(RecipeStoreTest, goldenFileBothWays)
{
    const std::string golden
        = R"([{"id":"0A0A0A0A-0A0A-0A0A-0A0A-0A0A0A0A0A0A","name":"Photos","steps":[)"
          R"({"id":"0B0B0B0B-0B0B-0B0B-0B0B-0B0B0B0B0B0B","options":{"resizeImages":{"longestEdge":1024}},)"
          R"("workflowID":"images.resize"},)"
          R"({"id":"0C0C0C0C-0C0C-0C0C-0C0C-0C0C0C0C0C0C","options":{"files":{"_0":{"rename":{"_0":)"
          R"({"find":"IMG_","includeDate":false,"letterCase":"lowercase","prefix":"","replacement":"photo-",)"
          R"("sequence":true,"suffix":""}}}}},"workflowID":"files.rename"}],"version":1}])";
    const Recipe recipe("Photos",
        {RecipeStep(W::resizeImages, {WorkflowOptions::ResizeImages{1024}}, fixedUUID(0x0B)),
            RecipeStep(W::renameFiles,
                {FileOptions{FileOptions::Rename{
                    RenameOptions("", "", "IMG_", "photo-", true, false, Quillet::NameCase::lowercase)}}},
                fixedUUID(0x0C))},
        fixedUUID(0x0A));

    RecordingWriter recording;
    RecipeStore(file(), recording.writer()).save({recipe});
    ASSERT_EQ(recording.calls.size(), 1u);
    EXPECT_EQ(recording.calls[0].file, file());
    EXPECT_EQ(recording.calls[0].text, golden);

    place(golden);
    EXPECT_EQ(store().load(), std::vector<Recipe>{recipe});
}

TEST_F(RecipeStoreTest, savedRecipesLoadBackInOrder)
{
    auto recipes = valid(3);
    recipes.push_back(Recipe::photos());
    store().save(recipes);
    EXPECT_EQ(store().load(), recipes);
}

TEST_F(RecipeStoreTest, savingMoreThan100WritesTheFirst100)
{
    auto recipes = valid(101);
    store().save(recipes);
    auto loaded = store().load();
    recipes.erase(recipes.begin() + 100, recipes.end());
    EXPECT_EQ(loaded, recipes);
}

TEST_F(RecipeStoreTest, everyRecipeIsValidatedBeforeAnythingIsWritten)
{
    auto recipes = valid(101);
    recipes.back().name = " ";
    RecordingWriter recording;
    EXPECT_QUILLET_ERROR(incompatibleRecipe, RecipeStore(file(), recording.writer()).save(recipes));
    EXPECT_TRUE(recording.calls.empty());
}

TEST_F(RecipeStoreTest, failedWriteLeavesThePreviousFile)
{
    store().save(valid(2));
    const auto before = snapshot(storage());
    RecipeStore failing(file(), [](const auto& f, auto d) { AtomicWrite::write(f, d, failingAfter(40, ENOSPC)); });
    EXPECT_QUILLET_ERROR(insufficientSpace, failing.save(valid(5)));
    EXPECT_EQ(snapshot(storage()), before);
}

struct BadFileCase
{
    const char* name;
    std::function<std::string()> content;
    // The QuilletError expected, or nothing for a DecodingError.
    std::optional<QuilletError::Code> error;

    friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class RecipeStoreBadFile : public RecipeStoreTest, public testing::WithParamInterface<BadFileCase>
{
};

TEST_P(RecipeStoreBadFile, failsToLoadAndLeavesTheFileUntouched)
{
    place(GetParam().content());
    const auto before = snapshot(storage());
    if (GetParam().error) {
        EXPECT_EQ(unlessThrows(*GetParam().error, [&] { store().load(); }), "");
    } else {
        EXPECT_THROW(store().load(), DecodingError);
    }
    EXPECT_EQ(snapshot(storage()), before);
}

std::string withRecipe(Recipe recipe)
{
    auto recipes = std::vector<Recipe>{recipeOf("First", {W::ocrPDF, W::mergePDF}), std::move(recipe)};
    auto array = nlohmann::json::array();
    for (const auto& r : recipes)
        array.push_back(toJSON(r));
    return JSONWriter::storedState(array);
}

INSTANTIATE_TEST_SUITE_P(RecipeStore,
    RecipeStoreBadFile,
    testing::Values(BadFileCase{"malformedJSON", [] { return std::string(R"([{"id":)"); }, std::nullopt},
        BadFileCase{"objectInsteadOfArray", [] { return std::string(R"({"recipes":[]})"); }, std::nullopt},
        BadFileCase{"recipe101",
            [] {
                std::vector<Recipe> recipes;
                for (int i = 0; i < 101; ++i)
                    recipes.push_back(recipeOf("R", {W::ocrPDF, W::mergePDF}));
                auto array = nlohmann::json::array();
                for (const auto& r : recipes)
                    array.push_back(toJSON(r));
                return JSONWriter::storedState(array);
            },
            QuilletError::Code::workloadTooLarge},
        BadFileCase{"overTheByteCap", [] { return "[" + std::string(999'999, ' ') + "]"; },
            QuilletError::Code::workloadTooLarge},
        BadFileCase{"oneRecipeWithVersion2",
            [] {
                auto recipe = recipeOf("Second", {W::ocrPDF, W::mergePDF});
                recipe.version = 2;
                return withRecipe(recipe);
            },
            QuilletError::Code::incompatibleRecipe},
        BadFileCase{"oneRecipeThatDoesNotFit",
            [] {
                return withRecipe(recipeOf("Second", {W::ocrPDF, W::textCleanup}));
            },
            QuilletError::Code::incompatibleRecipe},
        BadFileCase{"oneRecipeWithInvalidOptions",
            [] {
                auto recipe = recipeOf("Second", {W::resizeImages, W::compressImages});
                recipe.steps[0].options = WorkflowOptions{WorkflowOptions::ResizeImages{9000}};
                return withRecipe(recipe);
            },
            QuilletError::Code::invalidOptions}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecipeStoreTest, exactlyAtTheByteCapLoads)
{
    place("[" + std::string(999'998, ' ') + "]");
    EXPECT_TRUE(store().load().empty());
}

TEST_F(RecipeStoreTest, storeFileMustBeARegularFileWithoutLinks)
{
    std::filesystem::create_directories(file());
    EXPECT_QUILLET_ERROR(unsupportedInput, store().load());
    std::filesystem::remove(file());
    std::filesystem::create_symlink(m_folder.path() / "elsewhere.json", file());
    EXPECT_QUILLET_ERROR(unsafePath, store().load());
}

} // namespace
