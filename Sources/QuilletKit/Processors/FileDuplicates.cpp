#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Files/ConcurrentDigests.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Processors/FilePlanning.h"
#include "Processors/OrderedWork.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace Quillet::FileTasks {

namespace {

// Compared before anything is hashed: files that differ differ early, mostly.
constexpr std::size_t firstBlock = 65'536;

// `work` of every index below `count`, on up to `workers` threads, in index order; the first
// failure in index order passes on.
template <typename Result>
std::vector<Result> eachOf(std::size_t count,
    std::size_t workers,
    const std::stop_token& stop,
    const std::function<Result(std::size_t)>& work)
{
    std::vector<Result> results(count);
    OrderedWork::inOrder<Result>(
        static_cast<std::int64_t>(count), static_cast<std::int64_t>(workers), 0, stop,
        [&](std::int64_t i, const OrderedWork::Reserve&) { return work(static_cast<std::size_t>(i)); },
        [&](std::int64_t i, Result result) { results[static_cast<std::size_t>(i)] = std::move(result); });
    return results;
}

// Files read side by side at most, and the piece each is read in: small enough for the pieces to
// stay in the processor's cache between the read, the comparison and the digest, and for a thread's
// buffer to be faulted in quickly.
constexpr std::size_t mostSideBySide = 32; // open at once, on each of up to 8 threads
constexpr std::size_t sideBySidePiece = 131'072;

// A file's digest, or what reading it threw.
struct Outcome
{
    std::string digest;
    std::exception_ptr failure;
};

// The digests of files that share their size and first block, read piece by piece side by side:
// each distinct content is hashed once, and a file that parts from the others goes on from a copy
// of their digest so far. Copies, the common case, cost one digest for the lot instead of one each,
// and no file is hashed more than once. Every file is read under FileSafety's checks; what reading
// one throws is its outcome, and the others go on (a stop ends them all).
std::vector<Outcome> digestsSideBySide(std::span<const std::filesystem::path> files, const std::stop_token& stop)
{
    const std::size_t count = files.size();
    std::vector<Outcome> outcomes(count);
    std::vector<std::optional<FileSafety::PieceReader>> readers(count);
    auto attempt = [&](std::size_t i, const auto& step) {
        try {
            step();
            return true;
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            outcomes[i].failure = std::current_exception();
            return false;
        }
    };
    struct Kind
    {
        std::vector<std::size_t> members; // reading alike so far
        SHA256::Hasher hasher;
    };
    std::vector<Kind> kinds(1);
    for (std::size_t i = 0; i < count; ++i) {
        if (attempt(i, [&] { readers[i].emplace(files[i], FilePlanning::digestReadLimit, stop); }))
            kinds.front().members.push_back(i);
    }

    const std::size_t piece = sideBySidePiece;
    // Kept by the thread between sets, so that the pieces are not zeroed and faulted in for each.
    thread_local std::vector<std::byte> spare;
    if (spare.size() < count * piece)
        spare.resize(count * piece);
    auto bytesOf = [&](std::size_t i) { return std::span<std::byte>(spare.data() + i * piece, piece); };
    std::vector<std::size_t> lengths(count);

    while (!kinds.empty()) {
        throwIfStopRequested(stop);
        std::vector<Kind> next;
        for (Kind& kind : kinds) {
            std::vector<std::size_t> read;
            for (const std::size_t i : kind.members) {
                if (attempt(i, [&] { lengths[i] = readers[i]->read(bytesOf(i)); }))
                    read.push_back(i);
            }
            // Alike so far and alike in this piece, by the first of each part.
            std::vector<std::vector<std::size_t>> parts;
            for (const std::size_t i : read) {
                const auto same = std::ranges::find_if(parts, [&](const std::vector<std::size_t>& part) {
                    const std::size_t first = part.front();
                    return lengths[first] == lengths[i]
                        && std::memcmp(bytesOf(first).data(), bytesOf(i).data(), lengths[i]) == 0;
                });
                if (same == parts.end())
                    parts.push_back({i});
                else
                    same->push_back(i);
            }
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const std::size_t first = parts[p].front();
                Kind part{std::move(parts[p]), p + 1 < parts.size() ? kind.hasher.copy() : std::move(kind.hasher)};
                if (lengths[first] == 0) {
                    // Every member reached its end unchanged here.
                    const std::string digest = part.hasher.finish();
                    for (const std::size_t i : part.members)
                        outcomes[i].digest = digest;
                    continue;
                }
                part.hasher.update(bytesOf(first).first(lengths[first]));
                next.push_back(std::move(part));
            }
        }
        kinds = std::move(next);
    }
    return outcomes;
}

// "007 · holiday.jpg": the position from 1 and the name.
std::string label(std::size_t position, const std::filesystem::path& input)
{
    // The width is a minimum: 7 becomes "007" and 1000 stays "1000". The number keeps files of the
    // same name in different folders apart.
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
    const std::size_t workers = ConcurrentDigests::idleWorkers();
    // Only inputs that share their size with another can share a digest: the rest are never read.
    const auto sizes
        = eachOf<std::int64_t>(count, workers, stop, [&](std::size_t i) { return FileSafety::inputSize(inputs[i]); });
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
    const auto starts = eachOf<std::size_t>(sameSize.size(), workers, stop, [&](std::size_t k) {
        const auto block = FileSafety::readStart(inputs[sameSize[k]], firstBlock, stop);
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
    });
    std::map<std::pair<std::int64_t, std::size_t>, int> startCounts;
    for (std::size_t k = 0; k < sameSize.size(); ++k)
        ++startCounts[{sizes[sameSize[k]], starts[k]}];
    // The rest are read whole, each set of alike files side by side, sets in the order of their first.
    std::map<std::pair<std::int64_t, std::size_t>, std::size_t> setOf;
    std::vector<std::vector<std::size_t>> positions;
    for (std::size_t k = 0; k < sameSize.size(); ++k) {
        const std::pair key{sizes[sameSize[k]], starts[k]};
        if (startCounts[key] < 2)
            continue;
        auto [set, isNew] = setOf.try_emplace(key, positions.size());
        if (isNew || positions[set->second].size() == mostSideBySide) {
            set->second = positions.size();
            positions.emplace_back();
        }
        positions[set->second].push_back(sameSize[k]);
    }
    std::ranges::sort(positions);
    std::vector<std::vector<std::filesystem::path>> sets;
    for (const auto& set : positions) {
        auto& files = sets.emplace_back();
        for (const std::size_t position : set)
            files.push_back(inputs[position]);
    }

    // Files come back a set at a time; they are counted, and their errors thrown, in input order.
    std::vector<std::optional<Outcome>> outcomes(count);
    std::vector<bool> isHashed(count, false);
    for (const auto& set : positions) {
        for (const std::size_t position : set)
            isHashed[position] = true;
    }
    std::map<std::string, std::vector<std::string>> groups;
    std::size_t compared = 0;
    auto compareOn = [&] {
        for (; compared < count; ++compared) {
            if (isHashed[compared]) {
                if (!outcomes[compared])
                    return;
                if (outcomes[compared]->failure)
                    std::rethrow_exception(outcomes[compared]->failure);
                groups[outcomes[compared]->digest].push_back(label(compared + 1, inputs[compared]));
            }
            report(progress, static_cast<double>(compared + 1) / static_cast<double>(count) * 0.9,
                CountedSentences::duplicateProgress(static_cast<std::int64_t>(compared) + 1));
        }
    };
    OrderedWork::inOrder<std::vector<Outcome>>(
        static_cast<std::int64_t>(sets.size()), static_cast<std::int64_t>(workers),
        static_cast<std::int64_t>(workers * mostSideBySide * sideBySidePiece), stop,
        [&](std::int64_t set, const OrderedWork::Reserve& reserve) {
            const auto& files = sets[static_cast<std::size_t>(set)];
            reserve(static_cast<std::int64_t>(files.size() * sideBySidePiece));
            return digestsSideBySide(files, stop);
        },
        [&](std::int64_t set, std::vector<Outcome> done) {
            const auto& members = positions[static_cast<std::size_t>(set)];
            for (std::size_t j = 0; j < members.size(); ++j)
                outcomes[members[j]] = std::move(done[j]);
            compareOn();
        });
    compareOn();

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
