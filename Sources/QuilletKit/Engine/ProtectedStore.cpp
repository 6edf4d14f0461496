#include "Engine/ProtectedStore.h"

#include "Engine/FileSafety.h"
#include "Engine/QuilletError.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Quillet::ProtectedStore {

namespace {

using Code = QuilletError::Code;

[[noreturn]] void failErrno(const std::string& what)
{
    const int error = errno;
    throw QuilletError(FileCalls::isOutOfSpace(error) ? Code::insufficientSpace : Code::outputFailed,
                       what + ": " + std::strerror(error));
}

} // namespace

UniqueFd openCreatingFolders(const std::string& folder)
{
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        failErrno("open /");
    std::size_t start = 1;
    while (start < folder.size()) {
        auto slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        const std::string component = folder.substr(start, slash - start);
        start = slash + 1;
        UniqueFd next(::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT) {
            if (::mkdirat(current.get(), component.c_str(), 0700) != 0 && errno != EEXIST)
                failErrno("mkdir " + component);
            next.reset(::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next) {
            if (errno == ENOTDIR || errno == ELOOP)
                throw QuilletError(Code::unsafePath, "not a folder: " + component);
            failErrno("open " + component);
        }
        current = std::move(next);
    }
    return current;
}

namespace {

std::string temporaryName(const std::string& target)
{
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        failErrno("getrandom");
    std::string name = "." + target + ".";
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name + ".tmp";
}

} // namespace

void write(std::span<const std::byte> data, const std::filesystem::path& file)
{
    const std::string path = FileSafety::standardized(file);
    const auto slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty())
        throw QuilletError(Code::unsafePath, "no file name");

    UniqueFd folderFD = openCreatingFolders(folder);
    struct stat folderStatus {};
    if (::fstat(folderFD.get(), &folderStatus) != 0)
        failErrno("fstat " + folder);
    if (folderStatus.st_uid != ::geteuid() || (folderStatus.st_mode & 0022) != 0)
        throw QuilletError(Code::unsafePath, "folder not private: " + folder);

    std::string temporary;
    UniqueFd out;
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        temporary = temporaryName(name);
        // 0600 from the first moment: the content is never readable by others, not even briefly.
        out.reset(::openat(folderFD.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST)
            failErrno("create " + temporary);
    }
    if (!out)
        failErrno("create " + temporary);

    const auto removeTemporary = [&] { ::unlinkat(folderFD.get(), temporary.c_str(), 0); };
    std::size_t offset = 0;
    while (offset < data.size()) {
        const ssize_t count = ::write(out.get(), data.data() + offset, data.size() - offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            const int error = errno;
            removeTemporary();
            errno = error;
            failErrno("write " + temporary);
        }
        offset += static_cast<std::size_t>(count);
    }
    if (::fsync(out.get()) != 0 || ::fchmod(out.get(), 0600) != 0) {
        const int error = errno;
        removeTemporary();
        errno = error;
        failErrno("flush " + temporary);
    }
    out.reset();
    // The one rename here that is meant to replace: the store's old content gives way to the new.
    if (::renameat(folderFD.get(), temporary.c_str(), folderFD.get(), name.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        errno = error;
        failErrno("rename " + temporary);
    }
    UniqueFd folderSync(::openat(folderFD.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderSync)
        ::fsync(folderSync.get());
}

} // namespace Quillet::ProtectedStore
