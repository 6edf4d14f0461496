#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

class JSONReader;

// One hashed file: its name (in a receipt, its path relative to the result folder), the bytes
// hashed and their SHA-256 as 64 lower-case hexadecimal digits.
struct ChecksumEntry
{
    std::string name;
    std::int64_t bytes = 0;
    std::string sha256;

    friend bool operator==(const ChecksumEntry&, const ChecksumEntry&) = default;
};

// The manifest of the checksum task: one entry per hashed input, in input order (the same name may
// appear twice). It holds no dates.
struct ChecksumManifest
{
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::string_view sha256Algorithm = "SHA-256";
    static constexpr std::string_view fileName = "Checksums.sha256.json";

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string algorithm = std::string(sha256Algorithm);
    std::vector<ChecksumEntry> files;

    friend bool operator==(const ChecksumManifest&, const ChecksumManifest&) = default;
};

// Members under their own names. Reading requires every key with its JSON type and throws
// DecodingError otherwise; it checks nothing else (any version or algorithm text is read): the
// content is for the readers to judge.
nlohmann::json toJSON(const ChecksumEntry& entry);
nlohmann::json toJSON(const ChecksumManifest& manifest);
ChecksumEntry checksumEntryFromJSON(const JSONReader& reader);
ChecksumManifest checksumManifestFromJSON(const JSONReader& reader);

} // namespace Quillet
