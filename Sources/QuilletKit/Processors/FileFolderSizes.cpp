#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Processors/ByteCountFormatter.h"
#include "Processors/FilePlanning.h"
#include "Processors/FileProcessor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace Quillet::FileTasks {

namespace {

// The path with every link resolved (the listing allows only the system's own root-owned ones).
std::string resolved(const std::filesystem::path& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so free has to release it,
    // also when building the string throws.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        throw QuilletError(QuilletError::Code::unreadableInput, "realpath " + path.string());
    return real.get();
}

} // namespace

std::string measureFolder(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    const std::filesystem::path& folder = request.inputs.at(0);
    const auto files = FilePlanning::files(folder, FilePlanning::inputFolderFileLimit, stop);
    const std::string root = resolved(folder);
    const std::string prefix = root == "/" ? root : root + "/";

    struct Sorted
    {
        FileSizeRow row;
        std::string key;
    };
    std::vector<Sorted> rows;
    std::int64_t total = 0;
    for (const auto& file : files) {
        throwIfStopRequested(stop);
        std::string name = resolved(file);
        if (name.starts_with(prefix))
            name.erase(0, prefix.size());
        const std::int64_t bytes = FileSafety::inputSize(file);
        total += bytes;
        std::string key = UnicodeText::canonicalComposition(name).value_or(name);
        rows.push_back({FileSizeRow{std::move(name), bytes}, std::move(key)});
    }
    std::ranges::stable_sort(rows, [](const Sorted& a, const Sorted& b) {
        return a.row.bytes != b.row.bytes ? a.row.bytes > b.row.bytes : a.key < b.key;
    });
    std::vector<FileSizeRow> report;
    report.reserve(rows.size());
    for (auto& sorted : rows)
        report.push_back(std::move(sorted.row));
    transaction.write(FileProcessor::json(report), "Folder sizes.json", stop);
    return CountedSentences::measuredFiles(
        static_cast<std::int64_t>(report.size()), ByteCountFormatter::fileStyle(total));
}

} // namespace Quillet::FileTasks
