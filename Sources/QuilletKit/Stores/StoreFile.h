#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Files/AtomicWrite.h"

namespace Quillet {

// One file of stored state as the job journal, the recipes and the activity list keep it: where it
// lives, the cap every read and write of it obeys and the writer that replaces it. The stores hold
// one each and only decode and encode their records.
class StoreFile
{
public:
    StoreFile(std::filesystem::path file, std::int64_t maximumBytes, StoreWriter write);

    const std::filesystem::path& file() const noexcept { return m_file; }

    // The parsed document, or nothing when no entry exists at the file (a dangling link is an entry).
    // Read with FileSafety::read under the cap: a link on the way is unsafePath, anything but a regular
    // file unsupportedInput (a FIFO is refused without waiting), a larger file workloadTooLarge;
    // unreadableInput when the entry cannot be examined or read; DecodingError for text that is not
    // JSON. Never changes the file.
    std::optional<nlohmann::json> load() const;

    // Writes the document in the stored-state form. Throws workloadTooLarge, with nothing written, for
    // a text over the cap (it could not be loaded again); what `encoded` throws; or what the writer
    // throws (the previous file stays).
    void save(const nlohmann::json& document) const;

    // A value in the stored-state form (JSONWriter::storedState). Throws outputFailed for a value
    // JSON cannot hold (a non-finite number, text that is not UTF-8).
    static std::string encoded(const nlohmann::json& value);

private:
    std::filesystem::path m_file;
    std::int64_t m_maximumBytes;
    StoreWriter m_write;
};

} // namespace Quillet
