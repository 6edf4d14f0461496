#include "Engine/PrivateCleanup.h"

#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Engine/FileSafety.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace Quillet::PrivateCleanup {

namespace {

using Code = QuilletError::Code;
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Everything removed here lies in the workspace or a destination (Core/SystemError.h).
[[noreturn]] void failErrno(Code otherwise, const std::string& what)
{
    throwSystemError(FileRole::destination, what, otherwise);
}

struct DirCloser
{
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// Removes the content of the open folder `folder`, then the folder itself by `name` in `parentFD`.
using Hook = std::function<void(const std::string&)>;

void descend(int parentFD, UniqueFd folder, const std::string& name, int depth, const Hook& beforeOpeningFolder)
{
    if (depth > deepestLevel)
        throw QuilletError(Code::workloadTooLarge, "folder tree too deep");
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(folder.get()));
    if (!listing)
        failErrno(Code::unsafePath, "fdopendir " + name);
    const int fd = folder.release(); // now owned by the listing
    // Collect the names first: removing entries while reading the listing may skip some.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
        errno = 0;
    }
    if (errno != 0)
        failErrno(Code::unsafePath, "readdir " + name);
    for (const auto& entryName : names) {
        struct stat status
        {
        };
        if (::fstatat(fd, entryName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            failErrno(Code::unsafePath, "fstatat " + entryName);
        if (S_ISDIR(status.st_mode)) {
            if (beforeOpeningFolder)
                beforeOpeningFolder(entryName);
            // O_NOFOLLOW: a folder swapped for a link since the status call is refused, not entered.
            UniqueFd child(::openat(fd, entryName.c_str(), folderFlags));
            if (!child)
                failErrno(Code::unsafePath, "open " + entryName);
            descend(fd, std::move(child), entryName, depth + 1, beforeOpeningFolder);
        } else if (::unlinkat(fd, entryName.c_str(), 0) != 0) {
            failErrno(Code::outputFailed, "unlink " + entryName);
        }
    }
    if (::unlinkat(parentFD, name.c_str(), AT_REMOVEDIR) != 0)
        failErrno(Code::outputFailed, "rmdir " + name);
}

} // namespace

void remove(const std::filesystem::path& folder, const Hook& beforeOpeningFolder)
{
    const std::string target = FileSafety::standardized(folder);
    if (target == "/")
        throw QuilletError(Code::unsafePath, "refusing to remove the root");
    const auto slash = target.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : target.substr(0, slash);
    const std::string name = target.substr(slash + 1);

    FileSafety::validatePath(parent);
    UniqueFd parentFD = FileCalls::openNoFollow(AT_FDCWD, parent, folderFlags);
    if (!parentFD)
        failErrno(Code::unavailableDestination, "open " + parent);
    FileSafety::validateDescriptor(parentFD.get(), parent);

    // Open first, then check the very folder that will be emptied: a status by name followed by
    // an open would let a folder be swapped in between.
    UniqueFd targetFD(::openat(parentFD.get(), name.c_str(), folderFlags));
    if (!targetFD) {
        if (errno == ENOENT)
            return;
        failErrno(Code::unsafePath, "open " + target); // ELOOP for a link, ENOTDIR for a file
    }
    struct stat status
    {
    };
    if (::fstat(targetFD.get(), &status) != 0)
        failErrno(Code::unsafePath, "fstat " + target);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 0077) != 0)
        throw QuilletError(Code::unsafePath, "not a private folder: " + target);
    descend(parentFD.get(), std::move(targetFD), name, 0, beforeOpeningFolder);
}

} // namespace Quillet::PrivateCleanup
