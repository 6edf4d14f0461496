#include "Setup/InstallerFiles.h"

#include "Core/SystemError.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"
#include "Setup/BundleSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace Quillet {

namespace {

// Errors are mapped for the destination by default; copyTree passes FileRole::input where
// examining or reading its source fails.
constexpr auto role = FileRole::destination;

// The Path line of a .trashinfo record: the absolute path, percent-encoded except unreserved bytes and "/".
std::string percentEncoded(const std::string& path)
{
    std::string encoded;
    // The bytes must be unsigned: a negative char would be widened by "%02X" to eight digits and
    // cut off by the buffer. A space becomes %20, and a UTF-8 "é" becomes %C3%A9.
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
    // The form YYYY-MM-DDThh:mm:ss takes 19 characters and a terminator, so 32 bytes suffice. It
    // is local time without a zone offset.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Accepts a folder that is already there and leaves its mode alone. Only one level is made, so the
// parent must exist.
void makeFolder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throwSystemError(role, "create " + folder.string());
    struct stat status
    {
    };
    // EEXIST also comes back for a file or a link, so the type is checked afterwards; lstat makes
    // a link to a folder fail too.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw QuilletError(QuilletError::Code::unsafePath, "not a folder: " + folder.string());
}

// makeFolder, and the folder must belong to this user: a Trash someone else made is never used.
void makeOwnFolder(const std::filesystem::path& folder)
{
    makeFolder(folder);
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0 || status.st_uid != ::getuid())
        throw QuilletError(QuilletError::Code::unsafePath, "not this user's folder: " + folder.string());
}

// The top folder of the file system that holds `item`: its highest ancestor on the same device.
std::filesystem::path topFolder(const std::filesystem::path& item, dev_t device)
{
    // With /mnt/usb mounted, /mnt/usb/apps/X.app starts at /mnt/usb/apps, climbs to /mnt/usb and
    // stops there because /mnt is on another device. At "/" no relative part is left, which ends
    // the loop.
    std::filesystem::path top = item.parent_path();
    while (top.has_relative_path()) {
        const auto parent = top.parent_path();
        struct stat status
        {
        };
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

} // namespace

// The Trash has to be on the item's device because moveToTrash renames, and a rename cannot cross
// file systems. lstat judges a link by where it lies, not by where it points.
InstallerFiles::TrashPlace InstallerFiles::trashFor(const std::filesystem::path& item) const
{
    struct stat itemStatus
    {
    };
    if (::lstat(item.c_str(), &itemStatus) != 0)
        throwSystemError(role, "inspect " + item.string());
    // The data folder must exist before its device can be compared. Its own parent is not created.
    makeFolder(m_trash.parent_path());
    struct stat homeStatus
    {
    };
    if (::stat(m_trash.parent_path().c_str(), &homeStatus) != 0)
        throwSystemError(role, "inspect " + m_trash.parent_path().string());
    if (itemStatus.st_dev == homeStatus.st_dev) {
        makeFolder(m_trash);
        // The path is recorded as the caller gave it, so `item` has to be absolute for the record
        // to be.
        return {m_trash, item.string()};
    }
    // On another file system the item goes to that file system's own Trash, as the freedesktop Trash asks:
    // $top/.Trash/$uid when the administrator made $top/.Trash (a sticky folder, not a link), else
    // $top/.Trash-$uid; its records name the item relative to $top.
    const auto top = topFolder(item, itemStatus.st_dev);
    const std::string uid = std::to_string(::getuid());
    // For /mnt/usb/apps/X.app below /mnt/usb this is apps/X.app.
    const std::string relative = item.lexically_relative(top).string();
    struct stat shared
    {
    };
    const auto administered = top / ".Trash";
    if (::lstat(administered.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
        try {
            makeOwnFolder(administered / uid);
            return {administered / uid, relative};
        } catch (const QuilletError&) {
            // The trash standard's fallback: this user's own Trash folder at the top.
        }
    }
    makeOwnFolder(top / (".Trash-" + uid));
    return {top / (".Trash-" + uid), relative};
}

InstallerFiles::InstallerFiles(std::filesystem::path dataHome) : m_trash(dataHome / "Trash") { }

// Every lstat failure counts as absent, so an entry behind a folder that cannot be entered gives
// false as well.
bool InstallerFiles::exists(const std::filesystem::path& item)
{
    struct stat status
    {
    };
    return ::lstat(item.c_str(), &status) == 0;
}

bool InstallerFiles::isWritable(const std::filesystem::path& folder)
{
    // Adding an entry to a folder takes both write and search permission; AT_EACCESS tests the
    // effective user, the one later calls run as.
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
    copyEntry(from, to, true);
}

void InstallerFiles::copyEntry(const std::filesystem::path& from, const std::filesystem::path& to, bool top)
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
            copyEntry(item.path(), to / item.path().filename(), false);
        if (error)
            throw QuilletError(QuilletError::Code::unreadableInput, "list " + from.string());
        // The top folder's mode is fixed: a copy whose folder others may write is another user's program.
        const mode_t mode = top ? static_cast<mode_t>(BundleSignature::bundleFolderMode) : (status.st_mode & 07777);
        if (::chmod(to.c_str(), mode) != 0)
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

// An item that was not there counts as removed: remove_all reports no error and nothing is found
// afterwards.
bool InstallerFiles::removeAll(const std::filesystem::path& item) noexcept
{
    std::error_code error;
    std::filesystem::remove_all(item, error);
    return !error && !exists(item);
}

void InstallerFiles::moveToTrash(const std::filesystem::path& item)
{
    const auto [trash, recordedPath] = trashFor(item);
    makeFolder(trash / "files");
    makeFolder(trash / "info");
    const std::string name = item.filename().string();
    const std::string record
        = "[Trash Info]\nPath=" + percentEncoded(recordedPath) + "\nDeletionDate=" + localDeletionDate() + "\n";
    // The record is created exclusively first: it reserves the name in files/, as the Trash layout requires.
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        // Quillet.app is followed by "Quillet.app 2", "Quillet.app 3" and so on up to 9999.
        const std::string trashedName = attempt == 1 ? name : name + " " + std::to_string(attempt);
        const auto info = trash / "info" / (trashedName + ".trashinfo");
        const UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            continue;
        // A short write counts as a failure. The record is flushed before the item moves, so an
        // item in files/ already has its record on disk.
        if (!fd || ::write(fd.get(), record.data(), record.size()) != static_cast<ssize_t>(record.size())
            || ::fsync(fd.get()) != 0) {
            // Saved first because unlink may overwrite errno.
            const int error = errno;
            ::unlink(info.c_str());
            throw systemError(error, role, "write " + info.string());
        }
        if (FileCalls::exclusiveRename(AT_FDCWD, item.string(), AT_FDCWD, (trash / "files" / trashedName).string())
            == 0)
            return;
        // files/ can hold an entry that has no record. Then the reserved record is withdrawn and
        // the next number tried; any other error ends the attempt with the item still in place.
        const int error = errno;
        ::unlink(info.c_str());
        if (error == EEXIST)
            continue;
        throw systemError(error, role, "trash " + item.string());
    }
    throw QuilletError(QuilletError::Code::outputFailed, "no free name in the Trash for " + name);
}

} // namespace Quillet
