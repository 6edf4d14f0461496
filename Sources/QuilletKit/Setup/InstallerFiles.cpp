#include "Setup/InstallerFiles.h"

#include "Core/SystemError.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace Quillet {

namespace {

constexpr auto role = FileRole::destination;

// The Path line of a .trashinfo record: the absolute path, percent-encoded except unreserved bytes and "/".
std::string percentEncoded(const std::string& path)
{
    std::string encoded;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

std::string localDeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void makeFolder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throwSystemError(role, "create " + folder.string());
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw QuilletError(QuilletError::Code::unsafePath, "not a folder: " + folder.string());
}

} // namespace

InstallerFiles::InstallerFiles(std::filesystem::path dataHome) : m_trash(std::move(dataHome) / "Trash") { }

bool InstallerFiles::exists(const std::filesystem::path& item)
{
    struct stat status
    {
    };
    return ::lstat(item.c_str(), &status) == 0;
}

bool InstallerFiles::isWritable(const std::filesystem::path& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void InstallerFiles::createDirectory(const std::filesystem::path& folder, unsigned mode)
{
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0)
        throwSystemError(role, "create " + folder.string());
    // mkdir's mode passes through the umask; the folder gets exactly what was asked.
    if (::chmod(folder.c_str(), static_cast<mode_t>(mode)) != 0)
        throwSystemError(role, "chmod " + folder.string());
}

void InstallerFiles::copyTree(const std::filesystem::path& from, const std::filesystem::path& to)
{
    struct stat status
    {
    };
    if (::lstat(from.c_str(), &status) != 0)
        throwSystemError(FileRole::input, "examine " + from.string());
    if (S_ISLNK(status.st_mode)) {
        const auto target = FileCalls::linkTarget(from.string());
        if (!target || ::symlink(target->c_str(), to.c_str()) != 0)
            throwSystemError(role, "link " + to.string());
    } else if (S_ISDIR(status.st_mode)) {
        createDirectory(to, 0700);
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(from, error))
            copyTree(item.path(), to / item.path().filename());
        if (error)
            throw QuilletError(QuilletError::Code::unreadableInput, "list " + from.string());
        if (::chmod(to.c_str(), status.st_mode & 07777) != 0)
            throwSystemError(role, "chmod " + to.string());
    } else if (S_ISREG(status.st_mode)) {
        const UniqueFd input = FileCalls::openNoFollow(AT_FDCWD, from.string(), O_RDONLY | O_CLOEXEC);
        if (!input)
            throwSystemError(FileRole::input, "open " + from.string());
        const UniqueFd output(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!output)
            throwSystemError(role, "create " + to.string());
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(input.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwSystemError(FileRole::input, "read " + from.string());
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                const ssize_t wrote = ::write(output.get(), buffer + done, static_cast<std::size_t>(got - done));
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote < 0)
                    throwSystemError(role, "write " + to.string());
                done += wrote;
            }
        }
        if (::fchmod(output.get(), status.st_mode & 07777) != 0 || ::fsync(output.get()) != 0)
            throwSystemError(role, "finish " + to.string());
    } else {
        throw QuilletError(QuilletError::Code::unsupportedInput, "special file " + from.string());
    }
}

void InstallerFiles::move(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (FileCalls::exclusiveRename(AT_FDCWD, from.string(), AT_FDCWD, to.string()) != 0)
        throwSystemError(role, "move " + from.string() + " to " + to.string());
}

bool InstallerFiles::removeAll(const std::filesystem::path& item) noexcept
{
    std::error_code error;
    std::filesystem::remove_all(item, error);
    return !error && !exists(item);
}

void InstallerFiles::moveToTrash(const std::filesystem::path& item)
{
    makeFolder(m_trash.parent_path());
    makeFolder(m_trash);
    makeFolder(m_trash / "files");
    makeFolder(m_trash / "info");
    const std::string name = item.filename().string();
    const std::string record
        = "[Trash Info]\nPath=" + percentEncoded(item.string()) + "\nDeletionDate=" + localDeletionDate() + "\n";
    // The record is created exclusively first: it reserves the name in files/, as the Trash layout requires.
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        const std::string trashedName = attempt == 1 ? name : name + " " + std::to_string(attempt);
        const auto info = m_trash / "info" / (trashedName + ".trashinfo");
        const UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            continue;
        if (!fd || ::write(fd.get(), record.data(), record.size()) != static_cast<ssize_t>(record.size())
            || ::fsync(fd.get()) != 0) {
            const int error = errno;
            ::unlink(info.c_str());
            throw systemError(error, role, "write " + info.string());
        }
        if (FileCalls::exclusiveRename(AT_FDCWD, item.string(), AT_FDCWD, (m_trash / "files" / trashedName).string())
            == 0)
            return;
        const int error = errno;
        ::unlink(info.c_str());
        if (error == EEXIST)
            continue;
        throw systemError(error, role, "trash " + item.string());
    }
    throw QuilletError(QuilletError::Code::outputFailed, "no free name in the Trash for " + name);
}

} // namespace Quillet
