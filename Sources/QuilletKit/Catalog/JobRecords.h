#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Catalog.h"
#include "Catalog/WorkflowOptions.h"
#include "Core/RawEnumeration.h"
#include "Platform/UUID.h"

namespace Quillet {

class JSONReader;

// What one run is asked to do. Paths are absolute; the request does not check them (the workflow
// executor's preflight does).
struct JobRequest
{
    // Names the job's private folder, its staging folder and its published folder.
    UUID id;
    WorkflowID workflowID;
    // In the user's order; folders for the folder-sizes task.
    std::vector<std::filesystem::path> inputs;
    // The folder that receives the result folder.
    std::filesystem::path destination;
    WorkflowOptions options;

    bool operator==(const JobRequest&) const = default;
};

// One progress report: the completed share (0.0 to 1.0) and a short English line.
struct JobProgress
{
    double fraction = 0;
    std::string message;

    bool operator==(const JobProgress&) const = default;
};

// Called on the running thread; the library keeps no threads of its own.
using ProgressCallback = std::function<void(const JobProgress&)>;

// Calls `progress`, when there is one, with this fraction and message.
void report(const ProgressCallback& progress, double fraction, std::string message);

enum class JobState { queued, running, succeeded, partiallySucceeded, failed, canceled, interrupted };

template <> struct RawValues<JobState>
{
    static constexpr std::array<std::string_view, 7> names
        = {"queued", "running", "succeeded", "partiallySucceeded", "failed", "canceled", "interrupted"};
    static constexpr std::string_view typeName = "JobState";
};

// The outcome for one input of a run processed file by file.
struct JobItemResult
{
    // 0-based position of the input in the request's inputs.
    std::int64_t id = 0;
    // The input's last path component.
    std::string name;
    // succeeded or failed for the results the engine produces.
    JobState state = JobState::succeeded;
    // "Saved and verified", or the reason of the failure.
    std::string message;

    bool operator==(const JobItemResult&) const = default;
};

// {"id": number, "name": string, "state": raw string, "message": string}.
nlohmann::json toJSON(const JobItemResult& item);
// All four keys are required; throws DecodingError otherwise or for an unknown state.
JobItemResult jobItemResultFromJSON(const JSONReader& reader);
JobItemResult jobItemResultFromJSON(const nlohmann::json& json);

struct JobResult
{
    // The published result folder.
    std::filesystem::path directory;
    // In publishing order; the receipt and the run report are not among them.
    std::vector<std::filesystem::path> outputs;
    std::string summary;
    // One per input for runs processed file by file; empty otherwise.
    std::vector<JobItemResult> items;

    // True exactly when some item failed.
    bool partiallySucceeded() const noexcept;

    bool operator==(const JobResult&) const = default;
};

// The figures of a checked request.
struct PreflightSummary
{
    std::int64_t inputCount = 0;
    // 0 for the folder-sizes task.
    std::int64_t totalBytes = 0;
    // The task definition's output description.
    std::string outputDescription;

    bool operator==(const PreflightSummary&) const = default;
};

} // namespace Quillet
