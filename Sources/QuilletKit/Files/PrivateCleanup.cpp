#include "Files/PrivateCleanup.h"

#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Platform/FileCalls.h"
#include "Platform/FolderListing.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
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

// Whether the open folder `fd` is the root of a mount: on another device than `device`, or, for a
// bind mount of a folder of the same disk, marked so by the kernel.
bool isMountedOn(int fd, dev_t device)
{
    struct statx status
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        if (errno != ENOSYS)
            failErrno(Code::unsafePath, "statx");
        // Without statx only another device shows.
        struct stat fallback
        {
        };
        if (::fstat(fd, &fallback) != 0)
            failErrno(Code::unsafePath, "fstat");
        return fallback.st_dev != device;
    }
    if (::makedev(status.stx_dev_major, status.stx_dev_minor) != device)
        return true;
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Removes the content of the open folder `folder`, then the folder itself by `name` in `parentFD`.
using Hook = std::function<void(const std::string&)>;

// Every folder is entered only when it lies on `device`, the removed folder's own: a disk mounted
// inside the tree (a bind mount, a removable disk) is somebody else's and is never emptied.
void descend(int parentFD,
    UniqueFd folder,
    const std::string& name,
    int depth,
    dev_t device,
    const Hook& beforeOpeningFolder)
{
    if (depth > deepestLevel)
        throw QuilletError(Code::workloadTooLarge, "folder tree too deep");
    FolderListing listing(std::move(folder), FileRole::destination, name, Code::unsafePath);
    const int fd = listing.fd();
    // Collect the names first: removing entries while reading the listing may skip some.
    const std::vector<std::string> names = listing.names();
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
            // Checked on the descriptor that is then used: a mount made since the status call counts.
            if (status.st_dev != device || isMountedOn(child.get(), device))
                throw QuilletError(Code::unsafePath, "a disk is mounted on " + entryName);
            descend(fd, std::move(child), entryName, depth + 1, device, beforeOpeningFolder);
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
    // A disk mounted on the folder itself would be emptied as a whole.
    struct stat parentStatus
    {
    };
    if (::fstat(parentFD.get(), &parentStatus) != 0)
        failErrno(Code::unsafePath, "fstat " + parent);
    if (isMountedOn(targetFD.get(), parentStatus.st_dev))
        throw QuilletError(Code::unsafePath, "a disk is mounted on " + target);
    descend(parentFD.get(), std::move(targetFD), name, 0, status.st_dev, beforeOpeningFolder);
}

} // namespace Quillet::PrivateCleanup
