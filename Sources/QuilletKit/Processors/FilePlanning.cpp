#include "Processors/FilePlanning.h"

#include "Files/SHA256.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Core/Cancellation.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Core/UnicodeText.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Platform/FileCalls.h"
#include "Platform/FolderListing.h"
#include "Platform/UniqueFd.h"

namespace Quillet {

nlohmann::json toJSON(const FilePlanEntry& entry)
{
    return nlohmann::json{
        {"id", entry.id},
        {"originalName", entry.originalName},
        {"outputName", entry.outputName},
        {"bytes", entry.bytes},
    };
}

FilePlanEntry filePlanEntryFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return FilePlanEntry{reader["id"].integer(), reader["originalName"].string(), reader["outputName"].string(),
        reader["bytes"].integer()};
}

} // namespace Quillet

namespace Quillet::FilePlanning {

namespace {

using Code = QuilletError::Code;

// A status or listing call failing after the path checks passed: the input cannot be read.
[[noreturn]] void failSystem(const std::string& what)
{
    throwSystemError(FileRole::input, what, Code::unreadableInput);
}

std::string lastComponent(const std::string& standardizedPath)
{
    return standardizedPath.substr(standardizedPath.rfind('/') + 1);
}

struct SplitName
{
    std::string stem;
    std::string extension; // without the full stop; empty when there is none
};

// The text after the last full stop is the extension, except in a name that only begins with one
// (".hidden") or ends with one ("notes."), which has none.
SplitName split(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string replacingAll(const std::string& text, const std::string& find, const std::string& replacement)
{
    if (find.empty())
        return text;
    std::string result;
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(find, start);
        if (found == std::string::npos)
            break;
        result.append(text, start, found - start);
        result += replacement;
        start = found + find.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

// Unicode default case mapping: the root locale, so no language's special rules apply.
std::string mappedCase(const std::string& text, NameCase letterCase)
{
    if (letterCase == NameCase::unchanged)
        return text;
    icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (letterCase == NameCase::uppercase)
        unicode.toUpper(icu::Locale::getRoot());
    else
        unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string lowercased(const std::string& text)
{
    return mappedCase(text, NameCase::lowercase);
}

std::tm localTime(const timespec& when)
{
    std::tm parts{};
    const std::time_t seconds = when.tv_sec;
    if (::localtime_r(&seconds, &parts) == nullptr)
        throw QuilletError(Code::unsupportedInput, "modification date outside the calendar");
    return parts;
}

// "yyyy-MM-dd" and "yyyy-MM" with the en_US_POSIX rules: Gregorian, ASCII digits, year at least
// four digits.
std::string formatted(const std::tm& parts, bool withDay)
{
    char text[64];
    const long long year = static_cast<long long>(parts.tm_year) + 1900;
    if (withDay)
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d", year, parts.tm_mon + 1, parts.tm_mday);
    else
        std::snprintf(text, sizeof text, "%04lld-%02d", year, parts.tm_mon + 1);
    return text;
}

std::string counter(std::size_t position)
{
    char text[32];
    std::snprintf(text, sizeof text, "%03zu-", position);
    return text;
}

// The name an input would get before it is made unique.
struct Proposal
{
    const std::string& name;
    const std::tm& modified;
    std::size_t index;

    std::string operator()(const FileOptions::Rename& rename) const
    {
        const RenameOptions& settings = rename.settings;
        settings.validate();
        const SplitName parts = split(name);
        std::string result = settings.prefix;
        if (settings.includeDate)
            result += formatted(modified, true) + "-";
        if (settings.sequence)
            result += counter(index + 1);
        result += mappedCase(replacingAll(parts.stem, settings.find, settings.replacement), settings.letterCase);
        result += settings.suffix;
        // The extension keeps its case whatever the stem's.
        if (!parts.extension.empty())
            result += "." + parts.extension;
        return result;
    }

    std::string operator()(const FileOptions::Organize& organize) const
    {
        std::string folder;
        if (organize.rule == OrganizationRule::modifiedMonth) {
            folder = formatted(modified, false);
        } else {
            const std::string extension = split(name).extension;
            folder = extension.empty() ? std::string(noExtensionFolder) : lowercased(extension);
        }
        return folder + "/" + name;
    }

    template <class Other> std::string operator()(const Other&) const { return name; }
};

struct Entry
{
    std::string name;
    std::string sortKey;
    mode_t type = 0;
};

// The folder's visible entries with their types, read through one descriptor opened without
// following links and checked to name `folder`. Fails as soon as there are too many.
std::vector<Entry> listing(const std::string& folder)
{
    UniqueFd fd = FileCalls::openNoFollow(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd)
        failSystem("open " + folder);
    FileSafety::validateDescriptor(fd.get(), folder);
    FolderListing directory(std::move(fd), FileRole::input, folder, Code::unreadableInput);
    const int directoryFD = directory.fd();

    std::vector<Entry> entries;
    while (const auto item = directory.next()) {
        const std::string& name = *item;
        if (name.empty() || name.front() == '.')
            continue;
        if (entries.size() == maximumFolderEntries)
            throw QuilletError(Code::workloadTooLarge, "too many entries in " + folder);
        struct stat status = {};
        if (::fstatat(directoryFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            failSystem("fstatat " + folder + "/" + name);
        std::string sortKey = UnicodeText::canonicalComposition(name).value_or(name);
        entries.push_back(Entry{name, std::move(sortKey), status.st_mode & S_IFMT});
    }
    // Names as Unicode text: canonically equivalent spellings sort together, by scalar value
    // (the byte order of UTF-8); the raw bytes only break ties, so the order is always the same.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.name < b.name;
    });
    return entries;
}

} // namespace

std::vector<FilePlanEntry>
plan(std::span<const std::filesystem::path> inputs, const FileOptions& options, std::stop_token stop)
{
    // The zone as it is now: the C library otherwise keeps the one it read first.
    ::tzset();
    std::set<std::string> used{SafeNames::key(nameMapName)};
    std::vector<FilePlanEntry> entries;
    entries.reserve(inputs.size());
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        throwIfStopRequested(stop);
        const std::filesystem::path& input = inputs[index];
        const std::int64_t bytes = FileSafety::inputSize(input);
        const std::string path = FileSafety::standardized(input);
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0)
            failSystem("lstat " + path);
        const std::string name = lastComponent(path);
        const std::tm modified = localTime(status.st_mtim);
        const std::string proposal = std::visit(Proposal{name, modified, index}, options.value);
        entries.push_back(
            FilePlanEntry{static_cast<std::int64_t>(index), name, SafeNames::unique(proposal, used), bytes});
    }
    return entries;
}

std::vector<std::filesystem::path> files(const std::filesystem::path& folder, std::int64_t limit, std::stop_token stop)
{
    FileSafety::validatePath(folder);
    const std::string path = FileSafety::standardized(folder);
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        failSystem("lstat " + path);
    if (!S_ISDIR(status.st_mode))
        throw QuilletError(Code::unsupportedInput, "not a folder: " + path);
    std::vector<std::filesystem::path> found;
    visit(path, 0, found, limit, std::move(stop));
    return found;
}

void visit(const std::filesystem::path& folder,
    int depth,
    std::vector<std::filesystem::path>& found,
    std::int64_t limit,
    std::stop_token stop)
{
    throwIfStopRequested(stop);
    if (depth > maximumDepth)
        throw QuilletError(Code::workloadTooLarge, "folders nested too deeply");
    FileSafety::validatePath(folder);
    const std::string path = FileSafety::standardized(folder);
    for (const Entry& entry : listing(path)) {
        throwIfStopRequested(stop);
        const std::string child = path == "/" ? "/" + entry.name : path + "/" + entry.name;
        FileSafety::validatePath(child);
        // Linux has no packages (bundles shown as one file): every folder is walked.
        if (entry.type == S_IFDIR) {
            visit(child, depth + 1, found, limit, stop);
        } else if (entry.type == S_IFREG) {
            found.emplace_back(child);
            if (static_cast<std::int64_t>(found.size()) > limit)
                throw QuilletError(Code::workloadTooLarge, "more files than the limit");
        } else {
            throw QuilletError(Code::unsupportedInput, "neither folder nor regular file: " + child);
        }
    }
}

std::string digest(const std::filesystem::path& file, std::stop_token stop)
{
    return SHA256::ofFile(file, digestReadLimit, std::move(stop)).hex;
}

} // namespace Quillet::FilePlanning
