#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Platform/ReferenceDate.h"
#include "Platform/UUID.h"
#include "Stores/InputStamp.h"
#include "Stores/Recipes.h"
#include "Stores/ScopedReference.h"

namespace Quillet {

class JSONReader;

// One entry of the job journal. The first nine fields are fixed when the job is queued; the
// application model sets state, summary, items, endedAt and outputDirectoryName as it runs.
struct StoredJob
{
    static constexpr std::int64_t currentAdapterVersion = 1;
    static constexpr std::string_view waitingSummary = "Waiting to run";

    // An empty entry; decoding fills it.
    StoredJob() = default;
    // A queued job created now, summary "Waiting to run". Options holding a password are not kept
    // (see holdsPassword): the application keeps those in memory only.
    StoredJob(UUID id,
        WorkflowID workflowID,
        std::vector<ScopedReference> inputs,
        std::vector<InputStamp> stamps,
        ScopedReference destination,
        WorkflowOptions options,
        std::optional<Recipe> recipe);

    UUID id;
    // For a recipe run, the recipe's first task.
    WorkflowID workflowID = WorkflowID::mergePDF;
    std::int64_t adapterVersion = currentAdapterVersion;
    // In run order; one stamp per input.
    std::vector<ScopedReference> inputs;
    std::vector<InputStamp> stamps;
    ScopedReference destination;
    std::optional<WorkflowOptions> options;
    std::optional<Recipe> recipe;
    Date createdAt{};
    std::optional<Date> endedAt;
    JobState state = JobState::queued;
    std::string summary;
    std::vector<JobItemResult> items;
    std::optional<std::string> outputDirectoryName;

    // True exactly when the options are kept, the format is version 1 and the job ended failed,
    // interrupted, canceled or partly succeeded.
    bool canRetry() const noexcept;
    // True for options that must never be written: the PDF password options.
    static bool holdsPassword(const WorkflowOptions& options) noexcept;

    bool operator==(const StoredJob&) const = default;
};

// The stored form, members named after the fields; absent optionals are left out. Options or a
// recipe holding a password are left out too, whatever the entry holds.
nlohmann::json toJSON(const StoredJob& job);
// Strict: every non-optional member is required. Throws DecodingError.
StoredJob storedJobFromJSON(const JSONReader& reader);

} // namespace Quillet
