#include "Engine/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Engine/FileSafety.h"
#include "Engine/QuilletError.h"
#include "Platform/FileCalls.h"
#include "Platform/UUID.h"
#include "Platform/UniqueFd.h"

namespace Quillet::AtomicWrite {

namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    auto detail = what + ": " + std::strerror(error);
    if (FileCalls::isOutOfSpace(error))
        throw QuilletError(QuilletError::Code::insufficientSpace, detail);
    if (error == ELOOP)
        throw QuilletError(QuilletError::Code::unsafePath, detail);
    throw QuilletError(QuilletError::Code::outputFailed, detail);
}

// Creates every missing folder from the root down with mode 0700; an existing one is left as it is.
void createFolders(const std::filesystem::path& folder)
{
    std::filesystem::path current;
    for (const auto& component : folder) {
        current /= component;
        struct stat status
        {
        };
        if (::lstat(current.c_str(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                fail(ELOOP, "link on the way at " + current.string());
            if (!S_ISDIR(status.st_mode))
                fail(ENOTDIR, "not a folder: " + current.string());
            continue;
        }
        if (errno != ENOENT)
            fail(errno, "cannot examine " + current.string());
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            fail(errno, "cannot create " + current.string());
    }
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryEntry
{
public:
    TemporaryEntry(int folderFD, std::string name) : m_folderFD(folderFD), m_name(std::move(name)) { }
    ~TemporaryEntry()
    {
        if (!m_name.empty())
            ::unlinkat(m_folderFD, m_name.c_str(), 0);
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    void keep() noexcept { m_name.clear(); }

private:
    int m_folderFD;
    std::string m_name;
};

} // namespace

void write(const std::filesystem::path& file, std::span<const std::byte> data)
{
    write(file, data, FileCalls::systemWrite);
}

void write(const std::filesystem::path& file, std::span<const std::byte> data, const WritePrimitive& primitive)
{
    const std::filesystem::path target(FileSafety::standardized(file));
    const auto folder = target.parent_path();
    const auto name = target.filename().string();
    if (name.empty())
        throw QuilletError(QuilletError::Code::unsafePath, "no file name in " + target.string());

    createFolders(folder);
    auto folderFD = FileCalls::openNoFollow(AT_FDCWD, folder.string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!folderFD)
        fail(errno, "cannot open " + folder.string());

    const auto temporaryName = "." + name + "." + UUID::random().uppercaseString() + ".tmp";
    UniqueFd fd(
        ::openat(folderFD.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        fail(errno, "cannot create a temporary file in " + folder.string());
    TemporaryEntry temporary(folderFD.get(), temporaryName);

    std::size_t written = 0;
    while (written < data.size()) {
        auto count = primitive(fd.get(), data.data() + written, static_cast<std::int64_t>(data.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot write " + target.string());
        }
        if (count == 0)
            fail(EIO, "no progress writing " + target.string());
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd.get()) != 0)
        fail(errno, "cannot flush " + target.string());
    if (::close(fd.release()) != 0)
        fail(errno, "cannot close " + target.string());
    if (::renameat(folderFD.get(), temporaryName.c_str(), folderFD.get(), name.c_str()) != 0)
        fail(errno, "cannot replace " + target.string());
    temporary.keep();
    // The rename is durable only once the folder itself is flushed; the new content is already in
    // place, so a failure here is still reported.
    if (::fsync(folderFD.get()) != 0)
        fail(errno, "cannot flush " + folder.string());
}

} // namespace Quillet::AtomicWrite
