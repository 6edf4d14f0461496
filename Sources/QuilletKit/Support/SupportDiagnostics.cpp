#include "Support/SupportDiagnostics.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include "Catalog/Catalog.h"
#include "Catalog/JobRecords.h"
#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"
#include "Core/RawEnumeration.h"
#include "Core/UnicodeText.h"
#include "Files/FileSafety.h"
#include "Stores/StoredJob.h"

namespace Quillet {

namespace {

// Counted in bytes, not characters, and applied to each os-release value and to the kernel release
// separately.
constexpr std::size_t longestSystemValue = 200;
constexpr std::int64_t osReleaseLimit = 64 * 1024;

// Chosen when the program is compiled, so it names the architecture of the build and not that of
// the machine it runs on.
constexpr std::string_view buildArchitecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

bool isKnownState(std::string_view name)
{
    const auto states = allCases<JobState>();
    return std::any_of(states.begin(), states.end(), [&](JobState state) { return rawValue(state) == name; });
}

bool isShowable(std::string_view value)
{
    return !value.empty() && value.size() <= longestSystemValue && UnicodeText::isValidUTF8(value)
        && !UnicodeText::containsControlCharacter(value);
}

// One os-release value: bare, or in double or single quotes with backslash escapes inside double quotes.
std::string unquoted(std::string_view raw)
{
    // Text in single quotes is taken literally, backslashes included. The size check keeps a lone
    // quote from serving as both the opening and the closing one.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::string(raw);
    std::string value;
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        value += inner[i];
    }
    return value;
}

std::optional<std::string> osReleaseValue(std::string_view document, std::string_view key)
{
    std::optional<std::string> found;
    while (!document.empty()) {
        const auto end = document.find('\n');
        std::string_view line = document.substr(0, end);
        // When the last line has no line break, `end` is npos: the line above takes the whole
        // rest, and the document becomes empty here, which ends the loop.
        document = end == std::string_view::npos ? std::string_view() : document.substr(end + 1);
        // The "=" must follow the key at once, so "VERSION" does not match a line starting
        // "VERSION_ID=", and the match at the line's start keeps "NAME" from matching
        // "PRETTY_NAME=". The size check comes first because it makes the index valid.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            // An unshowable later value also clears an earlier good one, so the key then counts as
            // absent.
            std::string value = unquoted(line.substr(key.size() + 1));
            // A later assignment wins, as it would in the shell.
            found = isShowable(value) ? std::optional(std::move(value)) : std::nullopt;
        }
    }
    return found;
}

std::optional<std::string> readOSRelease(const std::filesystem::path& file)
{
    // A file that cannot be read becomes an empty result, which lets the caller try another path.
    try {
        const std::vector<std::byte> bytes = FileSafety::read(file, osReleaseLimit);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const QuilletError&) {
        return std::nullopt;
    }
}

} // namespace

SupportDiagnostics::SupportDiagnostics(std::string appVersion,
    std::string osVersion,
    std::string architecture,
    std::string locale,
    std::span<const std::string> taskStates,
    std::int64_t catalogCount)
    : appVersion(std::move(appVersion))
    , osVersion(std::move(osVersion))
    , architecture(std::move(architecture))
    , locale(std::move(locale))
    , catalogCount(catalogCount)
{
    // A new map entry starts at zero, so "queued", "failed", "queued" gives failed 1 and queued 2.
    // A state without jobs gets no entry at all.
    for (const std::string& state : taskStates)
        if (isKnownState(state))
            ++taskCounts[state];
}

SupportDiagnostics SupportDiagnostics::collect(std::span<const StoredJob> jobs,
    std::optional<std::string_view> shortVersion,
    std::string_view language)
{
    // The states are passed as names because the constructor counts text and drops names it does
    // not know.
    std::vector<std::string> states;
    states.reserve(jobs.size());
    for (const StoredJob& job : jobs)
        states.emplace_back(rawValue(job.state));
    return SupportDiagnostics(shortVersion && !shortVersion->empty() ? std::string(*shortVersion) : "Unknown",
        currentOperatingSystemVersion(), std::string(buildArchitecture()), std::string(language), states,
        static_cast<std::int64_t>(WorkflowCatalog::all().size()));
}

nlohmann::ordered_json SupportDiagnostics::json() const
{
    // The map iterates in sorted order and the ordered object keeps that order, so equal records
    // give the same sequence of keys.
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [state, count] : taskCounts)
        counts[state] = count;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schemaVersion"] = schemaVersion;
    object["appVersion"] = appVersion;
    object["osVersion"] = osVersion;
    object["architecture"] = architecture;
    object["locale"] = locale;
    object["taskCounts"] = std::move(counts);
    object["catalogCount"] = catalogCount;
    return object;
}

std::string SupportDiagnostics::prettyJSON() const
{
    // The unordered form sorts its keys, nested ones too. Outside its strings JSON has no "/", so escaping every
    // one of the written text escapes exactly those inside keys and values.
    const std::string unescaped = JSONWriter::resultFile(nlohmann::json(json()));
    std::string escaped;
    escaped.reserve(unescaped.size());
    for (const char character : unescaped) {
        if (character == '/')
            escaped += '\\';
        escaped += character;
    }
    return escaped;
}

SupportDiagnostics SupportDiagnostics::fromJSON(const JSONReader& reader)
{
    reader.requireObject();
    SupportDiagnostics record;
    record.appVersion = reader["appVersion"].string();
    record.osVersion = reader["osVersion"].string();
    record.architecture = reader["architecture"].string();
    record.locale = reader["locale"].string();
    const JSONReader counts = reader["taskCounts"];
    counts.requireObject();
    // Names are stored as read, without the filter the constructor applies, so a record can come
    // back with state names this build does not know.
    for (const std::string& state : counts.keys())
        record.taskCounts[state] = counts[state].integer();
    record.catalogCount = reader["catalogCount"].integer();
    return record;
}

std::string operatingSystemVersion(std::string_view osRelease, std::string_view kernelRelease)
{
    std::string system;
    // NAME and VERSION are consulted only without a usable PRETTY_NAME, and VERSION only together
    // with NAME. For example, NAME=Example, VERSION=12 and kernel release 6.1 give "Example 12;
    // Linux 6.1".
    if (auto pretty = osReleaseValue(osRelease, "PRETTY_NAME")) {
        system = std::move(*pretty);
    } else if (auto name = osReleaseValue(osRelease, "NAME")) {
        system = std::move(*name);
        if (auto version = osReleaseValue(osRelease, "VERSION"))
            system += " " + *version;
    } else {
        system = "Linux";
    }
    if (isShowable(kernelRelease))
        system += "; Linux " + std::string(kernelRelease);
    return system;
}

std::string currentOperatingSystemVersion()
{
    std::optional<std::string> osRelease = readOSRelease("/etc/os-release");
    // The second path is tried only when the first could not be read. A first file that is
    // readable but lacks the names still counts, and the result then starts with "Linux".
    if (!osRelease)
        osRelease = readOSRelease("/usr/lib/os-release");
    struct utsname system
    {
    };
    // If uname fails, the kernel release is empty, which `isShowable` refuses, so the "; Linux "
    // suffix is left off.
    const std::string kernel = ::uname(&system) == 0 ? std::string(system.release) : std::string();
    return operatingSystemVersion(osRelease.value_or(std::string()), kernel);
}

} // namespace Quillet
