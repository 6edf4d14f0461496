#pragma once

#include "Catalog/JobRecords.h"
#include "Files/FileSafety.h"
#include "Files/OutputTransaction.h"
#include "Platform/FreeSpace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace Quillet {

// Runs one task once: checks the request, stages its outputs in a transaction in the request's
// destination, and publishes them as one new result folder. Stateless apart from its two injected
// functions; everything runs on the calling thread. A failed or cancelled run leaves nothing in the
// destination (the transaction removes what it staged).
class WorkflowExecutor
{
public:
    static constexpr std::int64_t maximumInputs = 300;
    static constexpr std::int64_t maximumInputBytes = FileSafety::maximumInputBytes;
    static constexpr std::int64_t maximumHashedBytes = 1'000'000'000'000;
    static constexpr std::int64_t maximumTotalBytes = 512'000'000;
    static constexpr std::int64_t checksumFreeSpace = 1'000'000;
    static constexpr std::int64_t minimumFreeSpace = 10'000'000;
    static constexpr std::int64_t folderListingLimit = 10'000;
    static constexpr std::int64_t maximumResizePixels = 100'000'000;
    static constexpr std::int64_t maximumMergedPages = 2'000;

    // The free-space query of the file system (statvfs), the system's write call and its exclusive rename.
    // `moveFiles` is not used here: it is what a durable executor moves finished outputs with.
    WorkflowExecutor();
    WorkflowExecutor(CapacityQuery capacity,
        OutputTransaction::WriteFunction writeBytes,
        OutputTransaction::MoveFunction moveFiles = OutputTransaction::defaultMoveFunction());

    // Checks a request without writing anything. Throws the first failing check's error: the option
    // validation's, selectInputs, tooManyInputs, invalidOptions, the destination's path errors,
    // unavailableDestination, unsupportedInput, workloadTooLarge, insufficientSpace, the file
    // layer's errors, CancellationError; unavailableDestination also when the destination cannot be
    // examined.
    PreflightSummary preflight(const JobRequest& request, std::stop_token stop = {}) const;

    // Preflight, then the task, then publishing. `progress` is called on this thread and not kept. A scratch
    // run publishes without flushing to disk: for a private folder whose results are copied on.
    JobResult run(const JobRequest& request,
        const ProgressCallback& progress,
        std::stop_token stop = {},
        OutputTransaction::Durability durability = OutputTransaction::Durability::durable) const;

    // A run in a private folder whose outputs are moved or copied on into another transaction: its
    // result, and each output's record (digest included) in the order of the outputs. The folder is not
    // flushed to disk.
    struct HandedOnRun
    {
        JobResult result;
        std::vector<OutputTransaction::FileRecord> files;
    };
    HandedOnRun
    runHandingOn(const JobRequest& request, const ProgressCallback& progress, std::stop_token stop = {}) const;

    const CapacityQuery& capacityQuery() const noexcept { return m_capacity; }
    const OutputTransaction::WriteFunction& writeFunction() const noexcept { return m_writeBytes; }
    const OutputTransaction::MoveFunction& moveFunction() const noexcept { return m_moveFiles; }

private:
    HandedOnRun runPublishing(const JobRequest& request,
        const ProgressCallback& progress,
        const std::stop_token& stop,
        OutputTransaction::Durability durability) const;

    CapacityQuery m_capacity;
    OutputTransaction::WriteFunction m_writeBytes;
    OutputTransaction::MoveFunction m_moveFiles;
};

} // namespace Quillet
