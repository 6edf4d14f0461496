#include "Files/ChecksumRecords.h"

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"

namespace Quillet {

nlohmann::json toJSON(const ChecksumEntry& entry)
{
    return nlohmann::json{{"name", entry.name}, {"bytes", entry.bytes}, {"sha256", entry.sha256}};
}

nlohmann::json toJSON(const ChecksumManifest& manifest)
{
    nlohmann::json files = nlohmann::json::array();
    for (const ChecksumEntry& entry : manifest.files)
        files.push_back(toJSON(entry));
    return nlohmann::json{
        {"schemaVersion", manifest.schemaVersion}, {"algorithm", manifest.algorithm}, {"files", std::move(files)}};
}

ChecksumEntry checksumEntryFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    return ChecksumEntry{reader["name"].string(), reader["bytes"].integer(), reader["sha256"].string()};
}

ChecksumManifest checksumManifestFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    ChecksumManifest manifest;
    manifest.schemaVersion = reader["schemaVersion"].integer();
    manifest.algorithm = reader["algorithm"].string();
    for (const JSONReader& element : reader["files"].elements())
        manifest.files.push_back(checksumEntryFromJSON(element));
    return manifest;
}

} // namespace Quillet
