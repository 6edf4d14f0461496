/*
 * Translates an error number into a QuilletError, using the role of the file to choose the code
 * where permission was refused.
 */
#include "Core/SystemError.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace Quillet {

namespace {

using Code = QuilletError::Code;

Code codeFor(int error, FileRole role, Code otherwise) noexcept
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Code::insufficientSpace;
    case ELOOP:
        return Code::unsafePath;
    case EACCES:
    case EPERM:
    case EROFS:
        // A read-only file system does not prevent reading, so EROFS on an input falls through to
        // `otherwise`.
        if (role == FileRole::input && error != EROFS)
            return Code::unreadableInput;
        if (role == FileRole::destination)
            return Code::unavailableDestination;
        return otherwise;
    default:
        return otherwise;
    }
}

} // namespace

QuilletError systemError(int error, FileRole role, std::string_view what, QuilletError::Code otherwise)
{
    return QuilletError(codeFor(error, role, otherwise), std::string(what) + ": " + std::strerror(error));
}

void throwSystemError(FileRole role, std::string_view what, QuilletError::Code otherwise)
{
    // Building the detail string may allocate and overwrite errno, hence the copy.
    const int error = errno;
    throw systemError(error, role, what, otherwise);
}

} // namespace Quillet
