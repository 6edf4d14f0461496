#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Files/ConcurrentDigests.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Processors/FilePlanning.h"

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

namespace Quillet::FileTasks {

namespace {

// "007 · holiday.jpg": the position from 1 and the name.
std::string label(std::size_t position, const std::filesystem::path& input)
{
    char number[32];
    std::snprintf(number, sizeof number, "%03zu", position);
    return std::string(number) + " \u00B7 " + input.filename().string();
}

} // namespace

std::string findDuplicates(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const auto& inputs = request.inputs;
    const std::size_t count = inputs.size();
    // Only inputs that share their size with another can share a digest: the rest are never read.
    std::vector<std::int64_t> sizes;
    std::map<std::int64_t, int> sizeCounts;
    for (const auto& input : inputs) {
        throwIfStopRequested(stop);
        sizes.push_back(FileSafety::inputSize(input));
        ++sizeCounts[sizes.back()];
    }
    std::vector<std::size_t> hashed;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < count; ++i) {
        if (sizeCounts[sizes[i]] > 1) {
            hashed.push_back(i);
            files.push_back(inputs[i]);
        }
    }

    std::map<std::string, std::vector<std::string>> groups;
    std::size_t compared = 0;
    auto compareUpTo = [&](std::size_t end) {
        for (; compared < end; ++compared)
            report(progress, static_cast<double>(compared + 1) / static_cast<double>(count) * 0.9,
                CountedSentences::duplicateProgress(static_cast<std::int64_t>(compared) + 1));
    };
    ConcurrentDigests::ofFiles(
        files, FilePlanning::digestReadLimit,
        [&](std::size_t index, const SHA256::FileDigest& digest) {
            const std::size_t position = hashed[index];
            // The groups hold the names in input order: positions arrive in increasing order.
            groups[digest.hex].push_back(label(position + 1, inputs[position]));
            compareUpTo(position + 1);
        },
        stop);
    compareUpTo(count);

    nlohmann::json report = nlohmann::json::object();
    std::size_t kept = 0;
    for (auto& [digest, labels] : groups) {
        if (labels.size() > 1) {
            report[digest] = std::move(labels);
            ++kept;
        }
    }
    transaction.write(FileProcessor::json(report), "Exact duplicates.json", stop);
    return CountedSentences::duplicateGroups(static_cast<std::int64_t>(kept));
}

} // namespace Quillet::FileTasks
