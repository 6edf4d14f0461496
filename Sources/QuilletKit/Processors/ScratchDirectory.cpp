#include "Processors/ScratchDirectory.h"

#include "Core/QuilletError.h"
#include "Engine/FileSafety.h"
#include "Platform/UUID.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace Quillet {

ScratchDirectory::ScratchDirectory(const std::filesystem::path& parent)
{
    FileSafety::validatePath(parent);
    const auto path = parent / (".quillet-media-" + UUID::random().uppercaseString());
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        const auto code = error == ENOSPC || error == EDQUOT ? QuilletError::Code::insufficientSpace
                                                             : QuilletError::Code::unavailableDestination;
        throw QuilletError(code, "scratch folder: " + std::generic_category().message(error));
    }
    m_path = path;
    // mkdir honours the umask, which can only take bits away; set the mode exactly anyway.
    if (::chmod(m_path.c_str(), 0700) != 0) {
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        throw QuilletError(QuilletError::Code::unavailableDestination,
            "scratch folder mode: " + std::generic_category().message(error));
    }
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace Quillet
