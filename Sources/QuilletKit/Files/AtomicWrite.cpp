#include "Files/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Core/PathComponents.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Files/FileSafety.h"
#include "Platform/FileCalls.h"
#include "Platform/UUID.h"
#include "Platform/UniqueFd.h"

namespace Quillet::AtomicWrite {

namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw systemError(error, FileRole::storage, what);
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

UniqueFd openCreatingFolders(const std::string& folder, FileRole role)
{
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        throwSystemError(role, "open /");
    for (const auto& component : PathComponents::names(folder)) {
        UniqueFd next(::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT) {
            if (::mkdirat(current.get(), component.c_str(), 0700) != 0 && errno != EEXIST)
                throwSystemError(role, "mkdir " + component);
            next.reset(::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next) {
            if (errno == ENOTDIR || errno == ELOOP)
                throw QuilletError(QuilletError::Code::unsafePath, "not a folder: " + component);
            throwSystemError(role, "open " + component);
        }
        current = std::move(next);
    }
    return current;
}

void write(const std::filesystem::path& file, std::span<const std::byte> data, const WritePrimitive& primitive)
{
    write(file, data, Options{.primitive = primitive});
}

void write(const std::filesystem::path& file, std::span<const std::byte> data, const Options& options)
{
    const std::filesystem::path target(FileSafety::standardized(file));
    const auto folder = target.parent_path();
    const auto name = target.filename().string();
    if (name.empty())
        throw QuilletError(QuilletError::Code::unsafePath, "no file name in " + target.string());

    const UniqueFd folderPath = openCreatingFolders(folder.string());
    UniqueFd folderFD(::openat(folderPath.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFD)
        fail(errno, "cannot open " + folder.string());
    if (options.privateFolder) {
        struct stat status
        {
        };
        if (::fstat(folderFD.get(), &status) != 0)
            fail(errno, "cannot examine " + folder.string());
        if (status.st_uid != ::geteuid() || (status.st_mode & 0022) != 0)
            throw QuilletError(QuilletError::Code::unsafePath, "folder not private: " + folder.string());
    }

    const auto temporaryName = "." + name + "." + UUID::random().uppercaseString() + ".tmp";
    // Created with its final permissions: a private file is never readable by others, not even briefly.
    UniqueFd fd(::openat(
        folderFD.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
    if (!fd)
        fail(errno, "cannot create a temporary file in " + folder.string());
    TemporaryEntry temporary(folderFD.get(), temporaryName);

    const WritePrimitive& primitive = options.primitive ? options.primitive : WritePrimitive(FileCalls::systemWrite);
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
    if ((options.privateFolder || options.exactMode) && ::fchmod(fd.get(), options.mode) != 0)
        fail(errno, "cannot set the mode of " + target.string());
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
