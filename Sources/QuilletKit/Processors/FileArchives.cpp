#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Processors/ArchiveProcessor.h"

namespace Quillet::FileTasks {

std::string createArchive(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    ArchiveProcessor::create(request.inputs, transaction, stop);
    return CountedSentences::packedFiles(static_cast<std::int64_t>(request.inputs.size()));
}

std::string extractArchive(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    const std::vector<std::byte> bytes
        = ArchiveProcessor::readWhole(request.inputs.at(0), ArchiveProcessor::maximumArchiveBytes, stop);
    bool quarantined = true; // a file system without user attributes keeps no mark
    const std::int64_t count = ArchiveProcessor::decode(
        bytes,
        [&](const std::string& path, std::span<const std::byte> file) {
            transaction.write(file, path, stop);
            quarantined = transaction.quarantine(path) && quarantined;
        },
        stop);
    return CountedSentences::extractedFiles(count, quarantined);
}

} // namespace Quillet::FileTasks
