#include "Stores/StoredJob.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Stores/StoredCoding.h"

namespace Quillet {

namespace {

bool recipeHoldsPassword(const Recipe& recipe) noexcept
{
    return std::ranges::any_of(
        recipe.steps, [](const RecipeStep& step) { return StoredJob::holdsPassword(step.options); });
}

template <class T, class Encode> nlohmann::json array(const std::vector<T>& values, Encode encode)
{
    auto result = nlohmann::json::array();
    for (const auto& value : values)
        result.push_back(encode(value));
    return result;
}

template <class Decode> auto elements(const JSONReader& reader, Decode decode)
{
    std::vector<decltype(decode(reader))> result;
    for (const auto& element : reader.elements())
        result.push_back(decode(element));
    return result;
}

} // namespace

StoredJob::StoredJob(UUID id,
    WorkflowID workflowID,
    std::vector<ScopedReference> inputs,
    std::vector<InputStamp> stamps,
    ScopedReference destination,
    WorkflowOptions options,
    std::optional<Recipe> recipe)
    : id(id)
    , workflowID(workflowID)
    , inputs(std::move(inputs))
    , stamps(std::move(stamps))
    , destination(std::move(destination))
    , recipe(std::move(recipe))
    , createdAt(std::chrono::system_clock::now())
    , summary(waitingSummary)
{
    if (!holdsPassword(options))
        this->options = std::move(options);
}

bool StoredJob::canRetry() const noexcept
{
    if (!options || adapterVersion != currentAdapterVersion)
        return false;
    switch (state) {
    case JobState::failed:
    case JobState::interrupted:
    case JobState::canceled:
    case JobState::partiallySucceeded:
        return true;
    case JobState::queued:
    case JobState::running:
    case JobState::succeeded:
        return false;
    }
    return false;
}

bool StoredJob::holdsPassword(const WorkflowOptions& options) noexcept
{
    const auto* pdf = std::get_if<PDFOptions>(&options.value);
    return pdf && std::holds_alternative<PDFOptions::Protect>(pdf->value);
}

nlohmann::json toJSON(const StoredJob& job)
{
    nlohmann::json json{
        {"id", StoredCoding::uuid(job.id)},
        {"workflowID", StoredCoding::workflowID(job.workflowID)},
        {"adapterVersion", job.adapterVersion},
        {"inputs", array(job.inputs, [](const auto& r) { return toJSON(r); })},
        {"stamps", array(job.stamps, [](const auto& s) { return toJSON(s); })},
        {"destination", toJSON(job.destination)},
        {"createdAt", StoredCoding::date(job.createdAt)},
        {"state", std::string(rawValue(job.state))},
        {"summary", job.summary},
        {"items", array(job.items, [](const auto& i) { return toJSON(i); })},
    };
    if (job.options && !StoredJob::holdsPassword(*job.options))
        json["options"] = toJSON(*job.options);
    if (job.recipe && !recipeHoldsPassword(*job.recipe))
        json["recipe"] = toJSON(*job.recipe);
    if (job.endedAt)
        json["endedAt"] = StoredCoding::date(*job.endedAt);
    if (job.outputDirectoryName)
        json["outputDirectoryName"] = *job.outputDirectoryName;
    return json;
}

StoredJob storedJobFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    StoredJob job;
    job.id = StoredCoding::uuid(reader["id"]);
    job.workflowID = StoredCoding::workflowID(reader["workflowID"]);
    job.adapterVersion = reader["adapterVersion"].integer();
    job.inputs = elements(reader["inputs"], [](const JSONReader& r) { return scopedReferenceFromJSON(r); });
    job.stamps = elements(reader["stamps"], [](const JSONReader& r) { return inputStampFromJSON(r); });
    job.destination = scopedReferenceFromJSON(reader["destination"]);
    if (auto options = reader.optional("options"))
        job.options = workflowOptionsFromJSON(*options);
    if (auto recipe = reader.optional("recipe"))
        job.recipe = recipeFromJSON(*recipe);
    job.createdAt = StoredCoding::date(reader["createdAt"]);
    if (auto endedAt = reader.optional("endedAt"))
        job.endedAt = StoredCoding::date(*endedAt);
    job.state = reader["state"].enumeration<JobState>();
    job.summary = reader["summary"].string();
    job.items = elements(reader["items"], [](const JSONReader& r) { return jobItemResultFromJSON(r); });
    if (auto name = reader.optional("outputDirectoryName"))
        job.outputDirectoryName = name->string();
    return job;
}

} // namespace Quillet
