#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Files/ResultWriter.h"
#include "Processors/FilePlanning.h"

namespace Quillet::FileTasks {

namespace {

// Handed to each copy afresh; no total is kept across the files.
constexpr std::int64_t copyLimit = 512'000'000;

} // namespace

std::string copyPlanned(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const std::vector<FilePlanEntry> plan = FilePlanning::plan(request.inputs, options, stop);
    const auto count = static_cast<std::int64_t>(plan.size());
    for (const auto& entry : plan) {
        transaction.copy(request.inputs.at(static_cast<std::size_t>(entry.id)), entry.outputName, copyLimit, stop);
        const std::int64_t done = entry.id + 1;
        report(progress, static_cast<double>(done) / static_cast<double>(plan.size()) * 0.9,
            CountedSentences::copyProgress(done, count));
    }
    transaction.write(FileProcessor::json(plan), FilePlanning::nameMapName, stop);
    return CountedSentences::savedCopies(count);
}

} // namespace Quillet::FileTasks
