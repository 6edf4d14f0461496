#pragma once

#include "Platform/UniqueFd.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Linux calls that stand in for the descriptor-relative file calls of the original platform.
// All functions report failure through errno, like the calls they wrap; none throws.
namespace Quillet::FileCalls {

// Opens `path` relative to `directoryFD` (or AT_FDCWD) without following a symbolic link anywhere on
// the way: openat2 with RESOLVE_NO_SYMLINKS, or, on kernels without it, a walk that opens each
// component with O_NOFOLLOW. A link met on the way fails with ELOOP. `flags` never needs O_NOFOLLOW;
// `mode` is used with O_CREAT only. Returns an invalid descriptor on failure.
UniqueFd openNoFollow(int directoryFD, const std::string& path, int flags, mode_t mode = 0);

// The fallback of openNoFollow, open for tests: one openat with O_NOFOLLOW per component.
UniqueFd openNoFollowByComponents(int directoryFD, const std::string& path, int flags, mode_t mode = 0);

// Renames without ever replacing an existing entry (renameat2 with RENAME_NOREPLACE). Fails with
// EEXIST when `to` exists. Where the file system or kernel cannot rename exclusively (EINVAL, ENOSYS)
// the call fails too: there is deliberately no fallback to a plain rename.
int exclusiveRename(int fromDirectoryFD, const std::string& from, int toDirectoryFD, const std::string& to);

// The text of the symbolic link `link` (readlink), up to PATH_MAX bytes; nothing when it cannot be
// read or is longer.
std::optional<std::string> linkTarget(const std::string& link);

// The path the kernel reports for an open descriptor (readlink of /proc/self/fd/N); nothing when it
// cannot be read. A deleted file reports its old path with " (deleted)" appended.
std::optional<std::string> descriptorPath(int fd);

// The fully resolved absolute path (realpath); nothing when that fails.
std::optional<std::string> canonicalPath(const std::string& path);

// True for the error numbers of a full disk or an exhausted quota.
inline bool isOutOfSpace(int error) noexcept
{
    return error == ENOSPC || error == EDQUOT;
}

// The write(2) call, shaped as the output transaction's write primitive.
std::int64_t systemWrite(int fd, const std::byte* bytes, std::int64_t count);

} // namespace Quillet::FileCalls
