#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The strict structural check every archive passes before a ZIP reader sees it. It reads only the
// end record, the central directory and each entry's local header, on the raw bytes, and accepts
// exactly one layout: one disk, 1 to 300 entries, stored or deflated, unencrypted, no ZIP64, only
// regular files and folders, every local header and its data lying before the central directory,
// which runs without a gap up to the end record, whose comment ends the bytes. Stateless; every
// structural failure is QuilletError(invalidArchive).
namespace Quillet::ZIPValidator {

inline constexpr std::int64_t maximumEntries = 300;
inline constexpr std::uint32_t maximumEntryBytes = 128'000'000;

// One central-directory record as validated.
struct Record
{
    std::uint64_t centralOffset = 0; // where its central header starts
    std::uint64_t localOffset = 0; // where its local header starts
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::string name; // the raw name bytes

    bool operator==(const Record&) const = default;
};

// The central directory's records in their order. Throws invalidArchive on the first rule broken.
std::vector<Record> records(std::span<const std::byte> archive);

// Names the ZIP reader would refuse to open at all, decided here so that they fail as the unsafe
// paths they are: a name holding NUL, and one name given to two entries byte for byte. Throws
// unsafePath.
void requireUsableNames(std::span<const Record> records);

} // namespace Quillet::ZIPValidator
