#include "Engine/FileSafety.h"

#include "Core/UnicodeText.h"

#include "Core/Cancellation.h"
#include "Core/PathComponents.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Engine/SafeNames.h"
#include "Platform/FileCalls.h"
#include "Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quillet::FileSafety {

namespace {

using Code = QuilletError::Code;

[[noreturn]] void fail(Code code, const std::string& detail)
{
    throw QuilletError(code, detail);
}

// Every failed call here reads: a refused permission is unreadableInput (Core/SystemError.h).
[[noreturn]] void failErrno(Code otherwise, const std::string& what)
{
    throwSystemError(FileRole::input, what, otherwise);
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::string standardized(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos)
        fail(Code::unsafePath, "NUL byte in path");
    if (text.empty() || text.front() != '/')
        fail(Code::unsafePath, "path not absolute");
    if (!UnicodeText::isValidUTF8(text))
        fail(Code::unsafePath, "path not UTF-8");
    std::string result;
    for (const auto& component : PathComponents::names(text)) {
        // Lexical ".." resolution would walk out of a folder that is itself a link: refuse both.
        if (component == "." || component == "..")
            fail(Code::unsafePath, "dot component in path");
        result += '/';
        result += component;
    }
    return result.empty() ? std::string("/") : result;
}

void validatePath(const std::filesystem::path& path)
{
    std::string current = standardized(path);
    while (current != "/") {
        struct stat status
        {
        };
        if (::lstat(current.c_str(), &status) != 0)
            failErrno(Code::unreadableInput, "lstat " + current);
        // On Linux no system link is allowed: the macOS /var, /tmp and /etc links have no
        // counterpart, and the merged-/usr links (/bin, /lib) never lie on a user's path.
        if (S_ISLNK(status.st_mode))
            fail(Code::unsafePath, "symbolic link at " + current);
        const auto slash = current.rfind('/');
        current.resize(slash == 0 ? 1 : slash);
    }
}

void validateDescriptor(int fd, const std::filesystem::path& path)
{
    const auto descriptorPath = FileCalls::descriptorPath(fd);
    if (!descriptorPath)
        failErrno(Code::unsafePath, "descriptor path");
    validatePath(path);
    const auto resolved = FileCalls::canonicalPath(standardized(path));
    if (!resolved || *resolved != *descriptorPath)
        fail(Code::unsafePath, "descriptor names " + *descriptorPath);
}

std::int64_t inputSize(const std::filesystem::path& file)
{
    validatePath(file);
    const std::string text = standardized(file);
    struct stat status
    {
    };
    if (::lstat(text.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        fail(Code::unsupportedInput, "not a regular file: " + text);
    if (::access(text.c_str(), R_OK) != 0)
        failErrno(Code::unreadableInput, "access " + text);
    return static_cast<std::int64_t>(status.st_size);
}

void stream(const std::filesystem::path& file, std::int64_t limit, const Consumer& consume, std::stop_token stop)
{
    throwIfStopRequested(stop);
    validatePath(file);
    const std::string text = standardized(file);
    UniqueFd fd = FileCalls::openNoFollow(AT_FDCWD, text, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (!fd)
        failErrno(Code::unreadableInput, "open " + text);
    validateDescriptor(fd.get(), file);

    struct stat before
    {
    };
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode))
        fail(Code::unsupportedInput, "not a regular file: " + text);
    if (before.st_size > limit)
        fail(Code::workloadTooLarge, "file larger than the limit");

    std::vector<std::byte> buffer(readPieceSize, std::byte{0});
    throwIfStopRequested(stop);
    std::int64_t total = 0;
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                throwIfStopRequested(stop);
                continue;
            }
            failErrno(Code::unreadableInput, "read " + text);
        }
        if (count == 0) {
            struct stat after
            {
            };
            if (::fstat(fd.get(), &after) != 0 || after.st_size != before.st_size || total != before.st_size
                || !sameTime(after.st_mtim, before.st_mtim) || !sameTime(after.st_ctim, before.st_ctim))
                fail(Code::inputChanged, "changed while read: " + text);
            return;
        }
        total += count;
        if (total > limit)
            fail(Code::workloadTooLarge, "file grew past the limit");
        consume(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(count)));
        throwIfStopRequested(stop);
    }
}

std::vector<std::byte> read(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    std::vector<std::byte> content;
    stream(
        file, limit,
        [&content](std::span<const std::byte> piece) { content.insert(content.end(), piece.begin(), piece.end()); },
        std::move(stop));
    return content;
}

} // namespace Quillet::FileSafety
