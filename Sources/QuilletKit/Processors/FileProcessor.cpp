/*
 * Sends a file job to the task that its options select, and converts the two kinds of report row
 * to and from JSON. The writing and reading functions are pairs that must agree on member names
 * and on how an absent value looks.
 */
#include "Processors/FileProcessor.h"

#include "Core/JSONReader.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Processors/FileTasks.h"

#include <system_error>

#include <nlohmann/json.hpp>

namespace Quillet {

nlohmann::json toJSON(const FileSizeRow& row)
{
    // nlohmann turns a list of pairs that each begin with a string into an object, not an array.
    // The keys must stay those that fileSizeRowFromJSON asks for.
    return nlohmann::json{{"name", row.name}, {"bytes", row.bytes}};
}

nlohmann::json toJSON(const FileInfoRow& row)
{
    nlohmann::json json{{"name", row.name}, {"bytes", row.bytes}, {"extensionType", row.extensionType}};
    // An absent value leaves no key at all, rather than a null.
    if (row.detectedSignature)
        json["detectedSignature"] = *row.detectedSignature;
    // Tests whether there is a verdict, not what it is, so false is written as well.
    if (row.extensionMatchesSignature)
        json["extensionMatchesSignature"] = *row.extensionMatchesSignature;
    return json;
}

FileSizeRow fileSizeRowFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return FileSizeRow{reader["name"].string(), reader["bytes"].integer()};
}

FileInfoRow fileInfoRowFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    // Both optionals start empty and are filled below only if the reader finds their keys.
    FileInfoRow row{reader["name"].string(), reader["bytes"].integer(), reader["extensionType"].string(), {}, {}};
    if (const auto signature = reader.optional("detectedSignature"))
        row.detectedSignature = signature->string();
    if (const auto matches = reader.optional("extensionMatchesSignature"))
        row.extensionMatchesSignature = matches->boolean();
    return row;
}

} // namespace Quillet

namespace Quillet::FileProcessor {

std::string run(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    // There is one branch for each kind of option and no catch-all, so a new kind does not compile
    // until it gets a branch here. Rename and Organize share copyPlanned, which takes the whole
    // options because the plan is built from them. The chosen task's summary sentence is returned
    // unchanged.
    return std::visit(
        Overloaded{
            [&](const FileOptions::Rename&) {
                return FileTasks::copyPlanned(request, options, transaction, progress, stop);
            },
            [&](const FileOptions::Organize&) {
                return FileTasks::copyPlanned(request, options, transaction, progress, stop);
            },
            [&](const FileOptions::CreateZIP&) { return FileTasks::createArchive(request, transaction, stop); },
            [&](const FileOptions::ExtractZIP&) { return FileTasks::extractArchive(request, transaction, stop); },
            [&](const FileOptions::Duplicates&) {
                return FileTasks::findDuplicates(request, transaction, progress, stop);
            },
            [&](const FileOptions::FolderSizes&) { return FileTasks::measureFolder(request, transaction, stop); },
            [&](const FileOptions::VerifyChecksums&) { return FileTasks::verifyChecksums(request, transaction, stop); },
            [&](const FileOptions::Inspect&) { return FileTasks::inspect(request, transaction, stop); },
        },
        options.value);
}

} // namespace Quillet::FileProcessor
