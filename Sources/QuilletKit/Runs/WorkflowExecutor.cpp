#include "Runs/WorkflowExecutor.h"

#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Processors/FilePlanning.h"
#include "Runs/BuiltInTasks.h"
#include "Runs/ModuleLoader.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace Quillet {

namespace {

using Code = QuilletError::Code;

// Every case has its own line, so a new family cannot be forgotten.
std::string dispatch(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    return std::visit(
        Overloaded{
            [&](const WorkflowOptions::ResizeImages& resizeImages) {
                return BuiltInTasks::resize(request, resizeImages.longestEdge, transaction, progress, stop);
            },
            [&](const WorkflowOptions::MergePDF&) {
                return BuiltInTasks::mergePDF(request, transaction, progress, stop);
            },
            [&](const WorkflowOptions::Checksum&) {
                return BuiltInTasks::checksum(request, transaction, progress, stop);
            },
            [&](const PDFOptions& options) { return Modules::runPDF(request, options, transaction, progress, stop); },
            [&](const ImageOptions& options) {
                return Modules::runImage(request, options, transaction, progress, stop);
            },
            [&](const MediaOptions& options) {
                return Modules::runMedia(request, options, transaction, progress, stop);
            },
            [&](const FileOptions& options) {
                return Modules::runFiles(request, options, transaction, progress, stop);
            },
            [&](const DocumentOptions& options) {
                return Modules::runDocument(request, options, transaction, progress, stop);
            },
        },
        request.options.value);
}

} // namespace

WorkflowExecutor::WorkflowExecutor()
    : WorkflowExecutor(availableCapacity, OutputTransaction::defaultWriteFunction()) { }

WorkflowExecutor::WorkflowExecutor(CapacityQuery capacity,
    OutputTransaction::WriteFunction writeBytes,
    OutputTransaction::MoveFunction moveFiles)
    : m_capacity(std::move(capacity)), m_writeBytes(std::move(writeBytes)), m_moveFiles(std::move(moveFiles))
{ }

PreflightSummary WorkflowExecutor::preflight(const JobRequest& request, std::stop_token stop) const
{
    request.options.validate(request.workflowID);
    const auto& definition = WorkflowCatalog::definition(request.workflowID);
    const auto count = static_cast<std::int64_t>(request.inputs.size());
    if (count < definition.minimumInputs)
        throw QuilletError::selectInputs(definition.minimumInputs);
    if (count > maximumInputs)
        throw QuilletError(Code::tooManyInputs);
    if (count > definition.maximumInputs())
        throw QuilletError(Code::invalidOptions, "more inputs than the task takes");

    FileSafety::validatePath(request.destination);
    struct stat status
    {
    };
    if (::stat(request.destination.c_str(), &status) != 0)
        throwSystemError(FileRole::destination, "stat of the destination", Code::unavailableDestination);
    if (!S_ISDIR(status.st_mode) || ::access(request.destination.c_str(), W_OK) != 0)
        throw QuilletError(Code::unavailableDestination);

    const bool isChecksum = request.workflowID == WorkflowID::checksum;
    std::int64_t total = 0;
    for (const auto& input : request.inputs) {
        throwIfStopRequested(stop);
        if (!definition.acceptedExtensions.empty()
            && std::ranges::find(definition.acceptedExtensions, WorkflowCatalog::lowercaseExtension(input))
                == definition.acceptedExtensions.end())
            throw QuilletError(Code::unsupportedInput);
        if (request.workflowID == WorkflowID::folderSizes) {
            FilePlanning::files(input, folderListingLimit, stop);
            continue;
        }
        const std::int64_t size = FileSafety::inputSize(input);
        if (size > (isChecksum ? maximumHashedBytes : maximumInputBytes))
            throw QuilletError(Code::workloadTooLarge);
        total += size;
    }

    std::int64_t required = checksumFreeSpace;
    if (!isChecksum) {
        if (total > maximumTotalBytes)
            throw QuilletError(Code::workloadTooLarge);
        required = std::max(2 * total, minimumFreeSpace);
    }
    if (const auto available = m_capacity(request.destination); available && *available < required)
        throw QuilletError(Code::insufficientSpace);
    return PreflightSummary{count, total, definition.outputDescription};
}

JobResult WorkflowExecutor::run(const JobRequest& request,
    const ProgressCallback& progress,
    std::stop_token stop,
    OutputTransaction::Durability durability) const
{
    return runPublishing(request, progress, stop, durability).result;
}

WorkflowExecutor::HandedOnRun
WorkflowExecutor::runHandingOn(const JobRequest& request, const ProgressCallback& progress, std::stop_token stop) const
{
    return runPublishing(request, progress, stop, OutputTransaction::Durability::handedOn);
}

WorkflowExecutor::HandedOnRun WorkflowExecutor::runPublishing(const JobRequest& request,
    const ProgressCallback& progress,
    const std::stop_token& stop,
    OutputTransaction::Durability durability) const
{
    preflight(request, stop);
    OutputTransaction transaction(request.destination, UUID::random().uppercaseString(), m_writeBytes, {}, durability);
    report(progress, 0.02, "Checking your files\u2026");
    std::string summary = dispatch(request, transaction, progress, stop);
    throwIfStopRequested(stop);
    report(progress, 0.98, "Saving verified results\u2026");
    auto publication = transaction.publish(WorkflowCatalog::definition(request.workflowID).title, false, stop);
    report(progress, 1.0, "Ready to open");
    return HandedOnRun{
        JobResult{publication.folder, publication.outputs, std::move(summary), {}}, std::move(publication.files)};
}

} // namespace Quillet
