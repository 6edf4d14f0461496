#pragma once

#include <stop_token>
#include <string>

#include "Catalog/JobRecords.h"
#include "Files/OutputTransaction.h"

// The operations behind FileProcessor::run, one source file each, with the same contract as `run`.
namespace Quillet::FileTasks {

// Rename and organise: copies every input under its planned name and writes "Name map.json".
std::string copyPlanned(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

std::string createArchive(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop);
std::string extractArchive(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop);

std::string findDuplicates(const JobRequest& request,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

std::string measureFolder(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop);
std::string verifyChecksums(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop);
std::string inspect(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop);

} // namespace Quillet::FileTasks
