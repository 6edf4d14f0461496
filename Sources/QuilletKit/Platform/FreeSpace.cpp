/*
 * Computes the bytes an unprivileged user can still write on a folder's volume, from the block
 * counts of statvfs.
 */
#include "Platform/FreeSpace.h"

#include "Core/SystemError.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

namespace Quillet {

std::optional<std::int64_t> availableCapacity(const std::filesystem::path& folder)
{
    struct statvfs status
    {
    };
    if (::statvfs(folder.c_str(), &status) != 0)
        throwSystemError(FileRole::destination, "statvfs", QuilletError::Code::unavailableDestination);
    // f_bavail counts units of f_frsize; f_bsize serves only when that is zero.
    const unsigned long long blockSize = status.f_frsize ? status.f_frsize : status.f_bsize;
    if (blockSize == 0)
        return std::nullopt;
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Comparing by division avoids overflowing the product; larger volumes report the maximum.
    if (status.f_bavail > limit / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(status.f_bavail * blockSize);
}

} // namespace Quillet
