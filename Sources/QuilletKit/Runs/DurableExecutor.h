#pragma once

#include "Catalog/JobRecords.h"
#include "Files/ChecksumRecords.h"
#include "Runs/WorkflowExecutor.h"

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
    // nothing when there is no such folder. Waits for a run of the same job id (see `run`), checking
    // `stop` while it waits. Throws unavailableDestination when the destination is missing or not a
    // folder, or lies in the workspace or holds it (compared as folders, by device and inode); unsafePath for a result
    // folder that is not a folder of this user closed to others (as the transaction makes it), or that is replaced
    // while it is read; recoveryConflict for a folder that cannot be examined, a receipt that does not decode (the
    // decoder's words are the detail) or does not match (version, job, task, file count, a size or digest); the read's
    // or the file layer's error for an unreadable receipt, an unsafe name or a missing file. A recognised result also
    // removes a job folder left in the workspace.
    std::optional<JobResult> recover(const JobRequest& request, std::stop_token stop = {}) const;

    // Recovers, or runs the job (as the recipe's chain when one is given, file by file for the
    // independent tasks with several inputs, otherwise once) and publishes it under folderName.
    // `progress` is called on this thread and not kept. A run holds an exclusive lock for its job id
    // (a lock file in the workspace, and one beside the staging name in the destination) from before
    // its first folder operation until its folders are removed; another run of the same id, in this
    // process or another, with this workspace or another, waits for it and then recovers its result.
    // The locks die with their process; a lock file a killed run left is taken over, and removed
    // with a recognised result. A staging folder an earlier attempt left in the destination is
    // removed before any check. A full disk is insufficientSpace; met in the workspace (its lock, the
    // job folder, the inner runs), it carries QuilletError::workspaceSpace's sentence.
    JobResult run(const JobRequest& request,
        const Recipe* recipe,
        const ProgressCallback& progress,
        std::stop_token stop = {}) const;

    // Removes every job folder and job lock file left in the workspace by a process that ended
    // mid-run. Only call it while no job of this process runs; a job whose lock another process
    // holds keeps its folder. Entries that cannot be removed are left; returns how many were removed.
    static int sweepWorkspace(const std::filesystem::path& workspace);

    const std::filesystem::path& workspace() const noexcept { return m_workspace; }

private:
    std::optional<JobResult> recoverLocked(const JobRequest& request, const std::stop_token& stop) const;

    std::filesystem::path m_workspace;
    WorkflowExecutor m_executor;
};

nlohmann::json toJSON(const DurableExecutor::Receipt& receipt);
// Throws DecodingError for a document that is not a receipt.
DurableExecutor::Receipt receiptFromJSON(const nlohmann::json& json);

} // namespace Quillet
