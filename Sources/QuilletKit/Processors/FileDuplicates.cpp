#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Files/ConcurrentDigests.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Processors/FilePlanning.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace Quillet::FileTasks {

namespace {

// Compared before anything is hashed: files that differ differ early, mostly.
constexpr std::size_t firstBlock = 65'536;

// Calls `work` for every index below `count`, in contiguous runs on a few threads; passes on the
// first failure in index order once every run has ended (each run stops at its own first failure).
void inOrderRuns(std::size_t count, const std::function<void(std::size_t)>& work)
{
    const std::size_t runs = std::min(ConcurrentDigests::defaultWorkers, count);
    std::vector<std::future<void>> done;
    for (std::size_t run = 0; run < runs; ++run) {
        done.push_back(std::async(std::launch::async | std::launch::deferred, [&, run] {
            for (std::size_t i = count * run / runs, end = count * (run + 1) / runs; i < end; ++i)
                work(i);
        }));
    }
    for (auto& run : done)
        run.wait();
    for (auto& run : done)
        run.get();
}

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
    std::vector<std::int64_t> sizes(count);
    inOrderRuns(count, [&](std::size_t i) {
        throwIfStopRequested(stop);
        sizes[i] = FileSafety::inputSize(inputs[i]);
    });
    std::map<std::int64_t, int> sizeCounts;
    for (const std::int64_t size : sizes)
        ++sizeCounts[size];
    std::vector<std::size_t> sameSize;
    for (std::size_t i = 0; i < count; ++i) {
        if (sizeCounts[sizes[i]] > 1)
            sameSize.push_back(i);
    }
    // Of those, only inputs that also share their first block with another are hashed whole. The
    // block is kept as a hash of its own: a collision only costs a digest, which decides alone.
    std::vector<std::size_t> starts(sameSize.size());
    inOrderRuns(sameSize.size(), [&](std::size_t k) {
        const auto block = FileSafety::readStart(inputs[sameSize[k]], firstBlock, stop);
        starts[k] = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
    });
    std::map<std::pair<std::int64_t, std::size_t>, int> startCounts;
    for (std::size_t k = 0; k < sameSize.size(); ++k)
        ++startCounts[{sizes[sameSize[k]], starts[k]}];
    std::vector<std::size_t> hashed;
    std::vector<std::filesystem::path> files;
    for (std::size_t k = 0; k < sameSize.size(); ++k) {
        if (startCounts[{sizes[sameSize[k]], starts[k]}] > 1) {
            hashed.push_back(sameSize[k]);
            files.push_back(inputs[sameSize[k]]);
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
