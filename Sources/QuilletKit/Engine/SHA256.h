#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace Quillet::SHA256 {

struct FileDigest
{
    // 64 lower-case hexadecimal digits.
    std::string hex;
    // The bytes handed to the hash.
    std::int64_t bytes = 0;

    bool operator==(const FileDigest&) const = default;
};

// Streams `file` through FileSafety::stream under `limit` into SHA-256 (OpenSSL, which uses the
// processor's SHA instructions). Throws what FileSafety::stream throws; outputFailed if the hash
// itself fails.
FileDigest ofFile(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});

} // namespace Quillet::SHA256
