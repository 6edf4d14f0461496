#include "Processors/FileTasks.h"

#include "Catalog/CountedSentences.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"
#include "Files/ChecksumRecords.h"
#include "Files/ConcurrentDigests.h"
#include "Files/FileSafety.h"
#include "Files/ResultWriter.h"
#include "Files/SafeNames.h"
#include "Processors/FilePlanning.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

namespace Quillet::FileTasks {

namespace {

using Code = QuilletError::Code;

constexpr std::int64_t manifestReadLimit = 1'000'000;
constexpr std::size_t maximumEntries = 300;
constexpr std::string_view manifestSuffix = ".sha256.json";

[[noreturn]] void refuse(const std::string& why)
{
    throw QuilletError(Code::invalidManifest, why);
}

// Names are compared as text: canonically equivalent spellings are one name, so a manifest written
// on a system that decomposes accents still names the same files, and no report holds two keys that
// read alike.
std::string comparable(const std::string& name)
{
    // A name that yields no composed form is compared by its raw bytes.
    return UnicodeText::canonicalComposition(name).value_or(name);
}

// 64 hex digits spell the 32 bytes of a SHA-256. Either letter case passes, so the comparison
// lowercases the manifest's digest later.
bool isDigest(const std::string& text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lowercased(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ChecksumManifest readManifest(const std::filesystem::path& file, const std::stop_token& stop)
{
    // Read outside the try, so a failed read keeps its own error instead of becoming
    // invalidManifest.
    const auto bytes = FileSafety::read(file, manifestReadLimit, stop);
    ChecksumManifest manifest;
    try {
        const auto json
            = JSONReader::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        manifest = checksumManifestFromJSON(JSONReader(json));
    } catch (const DecodingError& error) {
        // Not a manifest at all: the user chose the wrong file.
        refuse(error.what());
    }
    if (manifest.schemaVersion != ChecksumManifest::currentSchemaVersion
        || manifest.algorithm != ChecksumManifest::sha256Algorithm || manifest.files.empty()
        || manifest.files.size() > maximumEntries)
        refuse("version, algorithm or entry count");
    // A repeated name would let two entries claim one input file, or overwrite each other's status
    // in the report.
    std::set<std::string> names;
    for (const auto& entry : manifest.files) {
        if (!names.insert(comparable(entry.name)).second)
            refuse("repeated entry name");
    }
    for (const auto& entry : manifest.files) {
        std::size_t components = 0;
        try {
            components = SafeNames::components(entry.name).size();
        } catch (const QuilletError&) {
            refuse("entry name is not a safe file name");
        }
        // A single component is a bare file name, the form the inputs are indexed by below.
        if (components != 1 || entry.bytes < 0 || !isDigest(entry.sha256))
            refuse("entry name, size or digest");
    }
    return manifest;
}

} // namespace

std::string verifyChecksums(const JobRequest& request, OutputTransaction& transaction, const std::stop_token& stop)
{
    std::vector<std::size_t> manifests;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        if (request.inputs[i].filename().string().ends_with(manifestSuffix))
            manifests.push_back(i);
    }
    if (manifests.size() != 1)
        refuse("not exactly one manifest");
    const std::filesystem::path& manifestFile = request.inputs[manifests.front()];
    const ChecksumManifest manifest = readManifest(manifestFile, stop);

    // The files to verify by their names; every name once.
    std::map<std::string, std::filesystem::path> byName;
    std::vector<std::string> inputNames;
    for (const auto& input : request.inputs) {
        if (input == manifestFile)
            continue;
        const std::string name = input.filename().string();
        if (!byName.emplace(comparable(name), input).second)
            refuse("two files to verify with the same name");
        inputNames.push_back(name);
    }

    std::map<std::string, std::string> statuses;
    std::set<std::string> listed;
    std::vector<std::filesystem::path> toHash;
    std::vector<std::size_t> hashedEntries;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ChecksumEntry& entry = manifest.files[i];
        listed.insert(comparable(entry.name));
        const auto found = byName.find(comparable(entry.name));
        if (found == byName.end()) {
            statuses[entry.name] = "Missing";
        } else if (FileSafety::inputSize(found->second) != entry.bytes) {
            statuses[entry.name] = "Changed";
        } else {
            toHash.push_back(found->second);
            hashedEntries.push_back(i);
        }
    }
    ConcurrentDigests::ofFiles(
        toHash, FilePlanning::digestReadLimit,
        [&](std::size_t index, const SHA256::FileDigest& digest) {
            const ChecksumEntry& entry = manifest.files[hashedEntries[index]];
            statuses[entry.name] = digest.hex == lowercased(entry.sha256) ? "Match" : "Changed";
        },
        stop);
    for (const auto& name : inputNames) {
        if (!listed.contains(comparable(name)))
            statuses[name] = "Not in manifest";
    }

    const auto matched
        = std::ranges::count(statuses, std::string("Match"), [](const auto& pair) { return pair.second; });
    transaction.write(FileProcessor::json(nlohmann::json(statuses)), "Checksum verification.json", stop);
    return CountedSentences::checkedManifest(matched, static_cast<std::int64_t>(statuses.size()) - matched);
}

} // namespace Quillet::FileTasks
