#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

class JSONReader;

// The size, modification date and identity of an input when its job was queued. Taken again with
// the same function before the job runs; any difference means the input changed.
struct InputStamp
{
    InputStamp(std::int64_t bytes, double modified, std::string resourceID);

    // The stamp of `input` now. Throws what FileSafety::validatePath throws, or unreadableInput
    // when the item cannot be examined.
    static InputStamp of(const std::filesystem::path& input);

    // The file's size; -1 for a folder.
    std::int64_t bytes;
    // The content modification time in seconds since 2001-01-01 00:00:00 UTC. Kept as the very double
    // that is stored, so a stamp read back from the journal equals a fresh stamp of an unchanged
    // file; a Date would lose or gain nanoseconds on the way through the double. The double resolves
    // about a tenth of a microsecond for dates of this century: changes finer than that go unseen.
    double modified;
    // "device:inode": differs between distinct file system objects, stays while the item exists.
    std::string resourceID;

    bool operator==(const InputStamp&) const = default;
};

// {"bytes": integer, "modified": number, "resourceID": string}.
nlohmann::json toJSON(const InputStamp& stamp);
// Throws DecodingError.
InputStamp inputStampFromJSON(const JSONReader& reader);

} // namespace Quillet
