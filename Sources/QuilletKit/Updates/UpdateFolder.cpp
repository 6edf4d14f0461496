#include "Updates/UpdateFolder.h"

#include "Core/SystemError.h"
#include "Platform/FileCalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Quillet {

namespace fs = std::filesystem;

namespace {

bool isOwnPrivateFolder(const fs::path& folder, bool exactlyPrivate) noexcept
{
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return false;
    const unsigned mode = status.st_mode & 07777;
    return exactlyPrivate ? mode == 0700 : (mode & 022) == 0;
}

} // namespace

UpdateFolder::UpdateFolder(const fs::path& parent)
{
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        throwSystemError(FileRole::storage, "create " + parent.string());
    const auto resolved = FileCalls::canonicalPath(parent.string());
    if (!resolved || *resolved != parent.string() || !isOwnPrivateFolder(parent, false))
        throw QuilletError(QuilletError::Code::unsafePath, "update parent folder: " + parent.string());
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throwSystemError(FileRole::storage, "create an update folder in " + parent.string());
    m_path = pattern;
}

UpdateFolder::~UpdateFolder()
{
    if (m_released)
        return;
    std::error_code error;
    fs::remove_all(m_path, error);
}

bool UpdateFolder::isUpdateFolder(const fs::path& folder) noexcept
{
    try {
        const auto resolved = FileCalls::canonicalPath(folder.string());
        return folder.is_absolute() && resolved && *resolved == folder.string()
            && folder.filename().string().starts_with(prefix) && isOwnPrivateFolder(folder, true)
            && isOwnPrivateFolder(folder.parent_path(), false);
    } catch (...) {
        return false;
    }
}

void UpdateFolder::sweep(const fs::path& parent) noexcept
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(parent, error)) {
        if (isUpdateFolder(item.path())) {
            std::error_code removal;
            fs::remove_all(item.path(), removal);
        }
    }
}

} // namespace Quillet
