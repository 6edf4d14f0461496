#pragma once

#include "Engine/ChecksumRecords.h"
#include "Engine/Jobs.h"
#include "Engine/WorkflowExecutor.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

struct Recipe;

// Turns one recorded job into exactly one published result folder in the user's destination, and
// makes that safe to repeat: a result an earlier attempt published is recognised by its receipt,
// all work happens in a private job folder under the workspace, and the outputs reach the
// destination in one exclusive rename. After a failure or cancellation nothing new remains in the
// destination and the workspace holds no folder of the job.
class DurableExecutor
{
public:
    // The record written beside the outputs as ".quillet-receipt.json".
    struct Receipt
    {
        std::int64_t version = 1;
        UUID jobID;
        WorkflowID workflowID;
        std::string summary;
        // One per published output, in copying order; names are relative to the result folder.
        std::vector<ChecksumEntry> files;
        std::vector<JobItemResult> items;

        bool operator==(const Receipt&) const = default;
    };

    static constexpr std::string_view receiptName = ".quillet-receipt.json";
    static constexpr std::string_view runReportName = "Run report.json";
    static constexpr std::int64_t receiptReadLimit = 2'000'000;
    static constexpr std::int64_t maximumReceiptFiles = 10'000;
    static constexpr std::int64_t maximumRecipeInputs = 300;
    static constexpr std::int64_t maximumRecipeBytes = 512'000'000;
    static constexpr std::int64_t copyLimit = 512'000'000;

    // `executor` runs every inner run; tests pass one with a failing write function.
    explicit DurableExecutor(std::filesystem::path workspace, WorkflowExecutor executor = WorkflowExecutor());

    // The tasks whose runs with several inputs process each file on its own.
    static bool isIndependent(WorkflowID id) noexcept;

    // "Quillet — <task title> — <JOB UUID>".
    static std::string folderName(const JobRequest& request);

    // The job's published result when its folder exists and every listed file matches the receipt;
    // nothing when there is no such folder. Throws recoveryConflict for a folder that cannot be
    // examined or does not match (version, job, task, file count, a size or digest), and the read's,
    // the decoder's or the file layer's error for a damaged receipt, an unsafe name or a missing file.
    // A recognised result also removes a job folder left in the workspace.
    std::optional<JobResult> recover(const JobRequest& request, std::stop_token stop = {}) const;

    // Recovers, or runs the job (as the recipe's chain when one is given, file by file for the
    // independent tasks with several inputs, otherwise once) and publishes it under folderName.
    // `progress` is called on this thread and not kept.
    JobResult run(const JobRequest& request,
        const Recipe* recipe,
        const ProgressCallback& progress,
        std::stop_token stop = {}) const;

    // Removes every job folder left in the workspace by a process that ended mid-run. Only call it
    // while no job runs. Folders that cannot be removed are left; returns how many were removed.
    static int sweepWorkspace(const std::filesystem::path& workspace);

    const std::filesystem::path& workspace() const noexcept { return m_workspace; }

private:
    std::filesystem::path m_workspace;
    WorkflowExecutor m_executor;
};

nlohmann::json toJSON(const DurableExecutor::Receipt& receipt);
// Throws DecodingError for a document that is not a receipt.
DurableExecutor::Receipt receiptFromJSON(const nlohmann::json& json);

} // namespace Quillet
