/*
 * Wraps the two descriptor-based attribute calls and turns their errno values into statuses, so
 * that a missing attribute and a file system without support can be told from other failures.
 */
#include "Platform/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>

namespace Quillet::ExtendedAttributes {

ReadResult read(int fd, const std::string& name, std::size_t capacity)
{
    std::string buffer(capacity, '\0');
    const ssize_t length = ::fgetxattr(fd, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
        if (errno == ENODATA)
            return {ReadStatus::absent, {}};
        if (errno == ENOTSUP)
            return {ReadStatus::unsupported, {}};
        // A value longer than a non-zero capacity ends here too (ERANGE): it is not returned cut
        // short.
        return {ReadStatus::failed, {}};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return {ReadStatus::value, std::move(buffer)};
}

WriteStatus write(int fd, const std::string& name, const std::string& value)
{
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0)
        return WriteStatus::written;
    return errno == ENOTSUP ? WriteStatus::unsupported : WriteStatus::failed;
}

} // namespace Quillet::ExtendedAttributes
