#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

class JSONReader;
struct StoredJob;

// Facts about the installation that the user may preview, save or attach to a feedback message: versions,
// the architecture, the interface language, the number of stored jobs in each state and the catalog's
// size. Never a file name, path, search or device identifier. A plain value; building it never fails.
struct SupportDiagnostics
{
    // Counts only the seven job state names ("queued", "running", "succeeded", "partiallySucceeded",
    // "failed", "canceled", "interrupted"), compared exactly; every other name is dropped.
    SupportDiagnostics(std::string appVersion,
        std::string osVersion,
        std::string architecture,
        std::string locale,
        std::span<const std::string> taskStates,
        std::int64_t catalogCount);

    // The record for this installation now: `shortVersion` is the application's version ("Unknown" when
    // absent or empty), the operating system as `currentOperatingSystemVersion` gives it, the build's
    // architecture, `language` ("en" or "es"), the states of `jobs` and the catalog's task count.
    static SupportDiagnostics
    collect(std::span<const StoredJob> jobs, std::optional<std::string_view> shortVersion, std::string_view language);

    // The seven keys in declared order, every one always present; taskCounts in name order.
    nlohmann::ordered_json json() const;
    // The record as the support pane previews and saves it: pretty-printed with sorted keys (2-space indent,
    // " : " between key and value) and "/" escaped as "\/", the JSON encoder's default. Throws
    // std::invalid_argument for text that is not valid UTF-8.
    std::string prettyJSON() const;
    // Requires "appVersion", "osVersion", "architecture", "locale" (strings), "taskCounts" (an object of
    // integers) and "catalogCount" (an integer); throws DecodingError otherwise. "schemaVersion" is not
    // read: the record is always version 1. Other keys are ignored.
    static SupportDiagnostics fromJSON(const JSONReader& reader);

    bool operator==(const SupportDiagnostics&) const = default;

    std::int64_t schemaVersion = 1;
    std::string appVersion;
    std::string osVersion;
    std::string architecture;
    std::string locale;
    std::map<std::string, std::int64_t> taskCounts;
    std::int64_t catalogCount = 0;

private:
    SupportDiagnostics() = default;
};

// The human-readable system name of an os-release document (its PRETTY_NAME; NAME and VERSION, or
// "Linux", when absent) followed by "; Linux " and `kernelRelease` when that is not empty. Values that
// are not valid UTF-8, hold control characters or exceed 200 bytes are ignored.
std::string operatingSystemVersion(std::string_view osRelease, std::string_view kernelRelease);

// The same for this computer: /etc/os-release, or /usr/lib/os-release when that cannot be read safely
// (Debian makes the first a link to the second), each read with a 64 KiB cap, and the running kernel's
// release. Never throws for a missing or unreadable file.
std::string currentOperatingSystemVersion();

} // namespace Quillet
