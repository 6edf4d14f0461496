/*
 * Wraps Linux file calls so that paths can be opened without following links and entries renamed
 * without replacing others. Opening tries openat2 first and falls back to a walk through the
 * components, which gets the same refusal of links from O_NOFOLLOW at each step. The remaining
 * functions read link texts and resolved paths, or pass a write straight to the kernel.
 */
#include "Platform/FileCalls.h"

#include "Core/PathComponents.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Quillet::FileCalls {

UniqueFd openNoFollowByComponents(int directoryFD, const std::string& path, int flags, mode_t mode)
{
    const auto components = PathComponents::names(path);
    UniqueFd current;
    int base = directoryFD;
    if (!path.empty() && path.front() == '/') {
        // An absolute path starts at the root and ignores directoryFD, as openat does.
        current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!current)
            return {};
        base = current.get();
    }
    if (components.empty()) {
        // The start folder itself: reopen it with the caller's flags.
        return UniqueFd(::openat(base, ".", flags | O_CLOEXEC, mode));
    }
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        // O_PATH needs only search permission; O_NOFOLLOW with O_DIRECTORY refuses a link here.
        UniqueFd next(::openat(base, components[index].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // With these flags a link fails with ENOTDIR, just as a plain file does. The second
            // look tells them apart, so a link reports ELOOP as it does from openat2.
            if (errno == ENOTDIR) {
                struct stat status
                {
                };
                if (::fstatat(base, components[index].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISLNK(status.st_mode))
                    errno = ELOOP;
            }
            return {};
        }
        // The old folder may be closed only now, because next was opened relative to it; base must
        // then follow the new descriptor.
        current = std::move(next);
        base = current.get();
    }
    return UniqueFd(::openat(base, components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

UniqueFd openNoFollow(int directoryFD, const std::string& path, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL for a non-zero mode without O_CREAT, where openat would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, directoryFD, path.c_str(), &how, sizeof how);
    if (fd >= 0)
        return UniqueFd(static_cast<int>(fd));
    // Kernels before 5.6 (or filters that block the call) lack openat2.
    if (errno == ENOSYS || errno == EPERM)
        return openNoFollowByComponents(directoryFD, path, flags, mode);
    return {};
}

int exclusiveRename(int fromDirectoryFD, const std::string& from, int toDirectoryFD, const std::string& to)
{
    return static_cast<int>(
        ::syscall(SYS_renameat2, fromDirectoryFD, from.c_str(), toDirectoryFD, to.c_str(), RENAME_NOREPLACE));
}

std::optional<std::string> linkTarget(const std::string& link)
{
    std::string buffer(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long text without reporting it, so a completely filled buffer counts as too
    // long.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::optional<std::string> descriptorPath(int fd)
{
    if (fd < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    return linkTarget("/proc/self/fd/" + std::to_string(fd));
}

std::optional<std::string> canonicalPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

// May write fewer bytes than asked, or return -1 with errno set; nothing is retried here, so the
// caller must handle the rest.
std::int64_t systemWrite(int fd, const std::byte* bytes, std::int64_t count)
{
    return ::write(fd, bytes, static_cast<std::size_t>(count));
}

} // namespace Quillet::FileCalls
