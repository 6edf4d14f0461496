#include "Processors/ScratchDirectory.h"

#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Files/PrivateCleanup.h"
#include "Platform/UUID.h"

#include <string>
#include <system_error>

#include <sys/stat.h>

namespace Quillet {

ScratchDirectory::ScratchDirectory(const std::filesystem::path& parent)
{
    FileSafety::validatePath(parent);
    const auto path = parent / (".quillet-media-" + UUID::random().uppercaseString());
    if (::mkdir(path.c_str(), 0700) != 0) {
        throwSystemError(FileRole::destination, "scratch folder", QuilletError::Code::unavailableDestination);
    }
    m_path = path;
    // mkdir honours the umask, which can only take bits away; set the mode exactly anyway.
    if (::chmod(m_path.c_str(), 0700) != 0) {
        const int code = errno;
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        throw systemError(
            code, FileRole::destination, "scratch folder mode", QuilletError::Code::unavailableDestination);
    }
}

ScratchDirectory::~ScratchDirectory()
{
    try {
        // The engine's one removal of private folders: never follows a link, never enters a mount.
        PrivateCleanup::remove(m_path);
    } catch (...) {
        // Left for the job folder's removal, which refuses the same things.
    }
}

} // namespace Quillet
