/*
 * Copies each planned input to its new name, then writes that same plan as the name map, so the
 * map and the copies cannot disagree.
 */
#include "Processors/FileTasks.h"

#include "Engine/FilePlanning.h"
#include "Engine/ResultWriter.h"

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
    const auto count = std::to_string(plan.size());
    for (const auto& entry : plan) {
        // An entry's id is the zero-based position of its input, which is why it also gives the
        // progress count: with four files, id 1 reports 2 / 4 * 0.9 = 0.45.
        transaction.copy(request.inputs.at(static_cast<std::size_t>(entry.id)), entry.outputName, copyLimit, stop);
        const std::int64_t done = entry.id + 1;
        report(progress, static_cast<double>(done) / static_cast<double>(plan.size()) * 0.9,
            "Copied " + std::to_string(done) + " of " + count + " files");
    }
    transaction.write(FileProcessor::json(plan), FilePlanning::nameMapName, stop);
    return "Saved " + count + " copies with a name map. Originals remain in their original folders.";
}

} // namespace Quillet::FileTasks
