#include "Stores/Recipes.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Stores/StoredCoding.h"

namespace Quillet {

namespace {

struct KindRow
{
    WorkflowID id;
    std::optional<Recipe::Kind> input;
    std::optional<Recipe::Kind> output;
};

using Kind = Recipe::Kind;

constexpr std::array<KindRow, 13> kindTable = {{
    {WorkflowID::resizeImages, Kind::image, Kind::image},
    {WorkflowID::convertImages, Kind::image, Kind::image},
    {WorkflowID::compressImages, Kind::image, Kind::image},
    {WorkflowID::stripImageMetadata, Kind::image, Kind::image},
    {WorkflowID::transformImages, Kind::image, Kind::image},
    {WorkflowID::renameFiles, std::nullopt, std::nullopt},
    {WorkflowID::imagesToPDF, Kind::image, Kind::pdf},
    {WorkflowID::ocrPDF, Kind::pdf, Kind::pdf},
    {WorkflowID::compressPDF, Kind::pdf, Kind::pdf},
    {WorkflowID::mergePDF, Kind::pdf, Kind::pdf},
    {WorkflowID::extractPDFText, Kind::pdf, Kind::text},
    {WorkflowID::imageOCR, Kind::image, Kind::text},
    {WorkflowID::textCleanup, Kind::text, Kind::text},
}};

const KindRow* row(WorkflowID id) noexcept
{
    auto found = std::ranges::find(kindTable, id, &KindRow::id);
    return found == kindTable.end() ? nullptr : &*found;
}

[[noreturn]] void incompatible(std::string detail)
{
    throw QuilletError(QuilletError::Code::incompatibleRecipe, std::move(detail));
}

} // namespace

RecipeStep::RecipeStep(WorkflowID workflowID, WorkflowOptions options, UUID id)
    : id(id), workflowID(workflowID), options(std::move(options))
{ }

Recipe::Recipe(std::string name, std::vector<RecipeStep> steps, UUID id)
    : id(id), name(std::move(name)), steps(std::move(steps))
{ }

void Recipe::validate() const
{
    if (version != currentVersion)
        incompatible("recipe version " + std::to_string(version));
    if (steps.size() < minimumSteps || steps.size() > maximumSteps)
        incompatible(std::to_string(steps.size()) + " steps");
    if (UnicodeText::trimmingWhitespaceAndNewlines(name).empty())
        incompatible("blank name");
    if (name.size() > maximumNameBytes)
        incompatible("name of " + std::to_string(name.size()) + " bytes");
    std::set<UUID> identifiers;
    for (const auto& step : steps)
        if (!identifiers.insert(step.id).second)
            incompatible("repeated step identifier " + step.id.uppercaseString());

    std::optional<Kind> current;
    for (const auto& step : steps) {
        const auto* kinds = row(step.workflowID);
        if (!kinds)
            incompatible(std::string(rawValue(step.workflowID)) + " is not allowed in recipes");
        step.options.validate(step.workflowID);
        if (current && kinds->input && *current != *kinds->input)
            incompatible(std::string(rawValue(step.workflowID)) + " cannot take the previous step's files");
        if (kinds->output)
            current = kinds->output;
    }
}

const std::array<WorkflowID, 13>& Recipe::allowed() noexcept
{
    static constexpr std::array<WorkflowID, 13> ids = [] {
        std::array<WorkflowID, 13> result{};
        for (std::size_t i = 0; i < kindTable.size(); ++i)
            result[i] = kindTable[i].id;
        return result;
    }();
    return ids;
}

std::optional<Recipe::Kind> Recipe::inputKind(WorkflowID id) noexcept
{
    const auto* kinds = row(id);
    return kinds ? kinds->input : std::nullopt;
}

std::optional<Recipe::Kind> Recipe::outputKind(WorkflowID id) noexcept
{
    const auto* kinds = row(id);
    return kinds ? kinds->output : std::nullopt;
}

Recipe Recipe::photos()
{
    RenameOptions rename("Photo-", "", "", "", true, false, NameCase::unchanged);
    return Recipe("Photos into a named PDF",
        {
            RecipeStep(WorkflowID::resizeImages, WorkflowOptions{WorkflowOptions::ResizeImages{1600}}, UUID::random()),
            RecipeStep(WorkflowID::renameFiles, WorkflowOptions{FileOptions{FileOptions::Rename{std::move(rename)}}},
                UUID::random()),
            RecipeStep(WorkflowID::imagesToPDF, WorkflowOptions{PDFOptions{PDFOptions::FromImages{}}}, UUID::random()),
        },
        UUID::random());
}

Recipe Recipe::scans()
{
    return Recipe("Searchable documents, together",
        {
            RecipeStep(WorkflowID::ocrPDF, WorkflowOptions{PDFOptions{PDFOptions::OCR{}}}, UUID::random()),
            RecipeStep(WorkflowID::mergePDF, WorkflowOptions{WorkflowOptions::MergePDF{}}, UUID::random()),
        },
        UUID::random());
}

nlohmann::json toJSON(const RecipeStep& step)
{
    return nlohmann::json{
        {"id", StoredCoding::uuid(step.id)},
        {"workflowID", StoredCoding::workflowID(step.workflowID)},
        {"options", toJSON(step.options)},
    };
}

nlohmann::json toJSON(const Recipe& recipe)
{
    auto steps = nlohmann::json::array();
    for (const auto& step : recipe.steps)
        steps.push_back(toJSON(step));
    return nlohmann::json{
        {"id", StoredCoding::uuid(recipe.id)},
        {"version", recipe.version},
        {"name", recipe.name},
        {"steps", std::move(steps)},
    };
}

RecipeStep recipeStepFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return RecipeStep(StoredCoding::workflowID(reader["workflowID"]), workflowOptionsFromJSON(reader["options"]),
        StoredCoding::uuid(reader["id"]));
}

Recipe recipeFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    std::vector<RecipeStep> steps;
    for (const auto& element : reader["steps"].elements())
        steps.push_back(recipeStepFromJSON(element));
    Recipe recipe(reader["name"].string(), std::move(steps), StoredCoding::uuid(reader["id"]));
    recipe.version = reader["version"].integer();
    return recipe;
}

Recipe recipeFromJSON(const nlohmann::json& json)
{
    return recipeFromJSON(JSONReader(json));
}

} // namespace Quillet
