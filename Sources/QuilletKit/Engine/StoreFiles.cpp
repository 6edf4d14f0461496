/*
 * Reads a store's text under a byte limit and passes text to a writer as bytes, keeping an absent
 * file apart from one that fails to read.
 */
#include "Engine/StoreFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Core/QuilletError.h"
#include "Engine/FileSafety.h"

namespace Quillet::StoreFiles {

std::optional<std::string> readIfPresent(const std::filesystem::path& file, std::int64_t limit)
{
    const std::string path = FileSafety::standardized(file);
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw QuilletError(
            QuilletError::Code::unreadableInput, "cannot examine " + file.string() + ": " + std::strerror(errno));
    }
    auto bytes = FileSafety::read(file, limit);
    // Built from pointer and size, so zero bytes in the file stay in the text and do not end it.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write(const StoreWriter& write, const std::filesystem::path& file, std::string_view text)
{
    write(file, std::as_bytes(std::span(text.data(), text.size())));
}

} // namespace Quillet::StoreFiles
