#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Catalog/WorkflowOptions.h"
#include "Platform/UUID.h"

namespace Quillet {

class JSONReader;

// One step of a recipe: a task and its options.
struct RecipeStep
{
    RecipeStep(WorkflowID workflowID, WorkflowOptions options, UUID id);

    // Unique within its recipe.
    UUID id;
    WorkflowID workflowID;
    WorkflowOptions options;

    bool operator==(const RecipeStep&) const = default;
};

// A named chain of two to eight steps run as one job; each step's outputs are the next step's
// inputs. A plain value: nothing is checked until validate().
struct Recipe
{
    // The kind of files a task takes or makes; no kind means any kind, or the inputs' kind passed on.
    enum class Kind { image, pdf, text };

    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t minimumSteps = 2;
    static constexpr std::size_t maximumSteps = 8;
    static constexpr std::size_t maximumNameBytes = 100;

    Recipe(std::string name, std::vector<RecipeStep> steps, UUID id);

    UUID id;
    std::int64_t version = currentVersion;
    std::string name;
    std::vector<RecipeStep> steps;

    // Checks, in this order: version 1; 2 to 8 steps; a name not blank once white space and line
    // breaks are trimmed; at most 100 bytes untrimmed; distinct step identifiers; then per step: the
    // task is allowed, its options pass WorkflowOptions::validate for it, and its input kind fits
    // the kind the steps before it produce. Throws QuilletError(incompatibleRecipe), or the options'
    // invalidOptions, for the first rule broken.
    void validate() const;

    // The 13 tasks a recipe may hold, in this order.
    static const std::array<WorkflowID, 13>& allowed() noexcept;
    // Nothing for tasks outside `allowed` and for the rename step, which passes its inputs' kind on.
    static std::optional<Kind> inputKind(WorkflowID id) noexcept;
    static std::optional<Kind> outputKind(WorkflowID id) noexcept;

    // The two templates; every call gives new identifiers for the recipe and each step.
    // "Photos into a named PDF": resize to 1600 px, rename with "Photo-" and numbers, images to PDF.
    static Recipe photos();
    // "Searchable documents, together": recognise text in PDFs, then combine them.
    static Recipe scans();

    bool operator==(const Recipe&) const = default;
};

// The stored form: {"id","version","name","steps":[{"id","workflowID","options"}]}, options in their
// stored form, UUIDs in upper case.
nlohmann::json toJSON(const RecipeStep& step);
nlohmann::json toJSON(const Recipe& recipe);
// Strict: every member is required. Throws DecodingError for a missing member, a value of the wrong
// type, an unknown task, a malformed UUID or malformed options. Nothing is validated here.
RecipeStep recipeStepFromJSON(const JSONReader& reader);
Recipe recipeFromJSON(const JSONReader& reader);
Recipe recipeFromJSON(const nlohmann::json& json);

} // namespace Quillet
