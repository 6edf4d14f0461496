#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/WorkflowOptions.h"

namespace Quillet {

class JSONReader;

// One planned copy of a file task: the input at position `id` (from 0) is copied as `outputName`,
// a relative name (a file name, or folder "/" file name when organising) unique within its plan.
struct FilePlanEntry
{
    std::int64_t id = 0;
    std::string originalName;
    std::string outputName;
    std::int64_t bytes = 0;

    friend bool operator==(const FilePlanEntry&, const FilePlanEntry&) = default;
};

// The four members "id", "bytes", "originalName", "outputName". Reading requires all four with
// their types and throws DecodingError otherwise.
nlohmann::json toJSON(const FilePlanEntry& entry);
FilePlanEntry filePlanEntryFromJSON(const JSONReader& reader);

} // namespace Quillet

// Planning, listing and hashing for the file tasks. Stateless and synchronous; nothing here writes
// to disk, and a failed call returns nothing partial. Failures are QuilletError or CancellationError;
// a status or listing call that fails after the path checks passed is unreadableInput (unsafePath
// for a link met on the way).
namespace Quillet::FilePlanning {

// No planned output may take this name (nor one with the same key).
inline constexpr std::string_view nameMapName = "Name map.json";
inline constexpr std::string_view noExtensionFolder = "No extension";
inline constexpr int maximumDepth = 12;
inline constexpr std::size_t maximumFolderEntries = 10'000;
// The file limits callers pass to `files`: a source-folder scan, and folder inputs of a run.
inline constexpr std::int64_t sourceFolderFileLimit = 300;
inline constexpr std::int64_t inputFolderFileLimit = 10'000;
inline constexpr std::int64_t digestReadLimit = 1'000'000'000'000;

// The output name of every input, in input order. Rename builds prefix, "yyyy-MM-dd-" of the
// modification date (when includeDate), "%03d-" of the position from 1 (when sequence), the stem
// after find/replace and case mapping, suffix, and the unchanged extension; organise puts the name
// into a folder named after the lower-case extension ("No extension" without one) or the
// modification month "yyyy-MM"; every other task keeps the name. Dates are in the time zone of the
// C library (TZ, else the system's zone). Names are made unique with SafeNames::unique against the
// reserved "Name map.json".
// Throws what FileSafety::inputSize throws for an input, unreadableInput when its status cannot be
// read, unsupportedInput for a modification date the calendar cannot hold, invalidOptions for rename
// options that do not validate, unsafePath for a name that is unsafe or cannot be made unique,
// CancellationError before any input once `stop` is requested. An empty list gives an empty plan
// without looking at the options.
std::vector<FilePlanEntry>
plan(std::span<const std::filesystem::path> inputs, const FileOptions& options, std::stop_token stop = {});

// The regular files inside `folder`, depth first: each folder's entries in name order, a
// sub-folder's files where its name sorts. Hidden entries (names starting with ".") are skipped with
// everything in them. Throws what FileSafety::validatePath throws (so any symbolic link in the tree
// is unsafePath), unsupportedInput when `folder` is not a folder or an entry is neither folder nor
// regular file, workloadTooLarge for a folder deeper than maximumDepth levels (even an empty one),
// more than maximumFolderEntries entries in one folder or more than `limit` files (a listing over
// a limit fails, it is never cut short), unreadableInput when a folder cannot be read, and
// CancellationError.
std::vector<std::filesystem::path>
files(const std::filesystem::path& folder, std::int64_t limit, std::stop_token stop = {});

// One step of the walk of `files`: appends the files of `folder`, which lies `depth` levels below
// the chosen folder, to `found`. Throws as `files`; `found` then holds a partial list to discard.
void visit(const std::filesystem::path& folder,
    int depth,
    std::vector<std::filesystem::path>& found,
    std::int64_t limit,
    std::stop_token stop = {});

// The SHA-256 of the file's content as 64 lower-case hexadecimal digits, streamed in 1 MiB pieces
// through FileSafety::stream under digestReadLimit; throws what that throws, and outputFailed
// should OpenSSL itself fail.
std::string digest(const std::filesystem::path& file, std::stop_token stop = {});

} // namespace Quillet::FilePlanning
