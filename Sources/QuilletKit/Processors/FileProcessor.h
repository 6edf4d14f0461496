#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/OutputTransaction.h"

namespace Quillet {

class JSONReader;

// One line of "Folder sizes.json": a file's path below the measured folder ("/" between
// components) and its size.
struct FileSizeRow
{
    std::string name;
    std::int64_t bytes = 0;

    bool operator==(const FileSizeRow&) const = default;
};

// One line of "File information.json". `extensionType` is the type identifier (a MIME type) of the
// lower-cased extension, "Unknown" for an extension outside the table; `detectedSignature` names the
// format recognised from the first bytes, and `extensionMatchesSignature` is present exactly when it
// is.
struct FileInfoRow
{
    std::string name;
    std::int64_t bytes = 0;
    std::string extensionType;
    std::optional<std::string> detectedSignature;
    std::optional<bool> extensionMatchesSignature;

    bool operator==(const FileInfoRow&) const = default;
};

// Members under their own names; absent optionals are left out. Reading requires the other
// members with their types and throws DecodingError otherwise.
nlohmann::json toJSON(const FileSizeRow& row);
nlohmann::json toJSON(const FileInfoRow& row);
FileSizeRow fileSizeRowFromJSON(const JSONReader& reader);
FileInfoRow fileInfoRowFromJSON(const JSONReader& reader);

} // namespace Quillet

namespace Quillet::FileProcessor {

// Performs one task of the family: reads the request's inputs, writes every output through
// `transaction`, verifies what it wrote and returns the run's summary sentence. `progress` is called
// on this thread and not kept. Throws QuilletError or CancellationError only; what it staged is left
// to the transaction, which removes it unless it is published. Hashing may run on a few threads of
// the call's own, all joined before it returns.
std::string run(const JobRequest& request,
    const FileOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::FileProcessor
