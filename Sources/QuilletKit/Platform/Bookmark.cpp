/*
 * Packs a path and the identity of what it names into bytes, and later compares that identity with
 * what the same path names then. Both directions use one lstat helper, so a final symbolic link is
 * compared as itself. Nothing searches for an item that moved: the path is looked up again exactly
 * as recorded.
 */
#include "Platform/Bookmark.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/QuilletError.h"
#include "Core/SystemError.h"

namespace Quillet::Bookmark {

namespace {

// "QBM1", the device and the inode as 64-bit little-endian numbers, then the path's bytes.
constexpr std::array<char, 4> magic = {'Q', 'B', 'M', '1'};
constexpr std::size_t headerSize = magic.size() + 16;

struct Identity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

Identity identity(const std::string& path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        throwSystemError(FileRole::input, "cannot examine " + path, QuilletError::Code::unreadableInput);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

void append(std::vector<std::byte>& bytes, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        bytes.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
}

// Undoes append, lowest byte first: 02 01 and six zeros give 258. The span must hold at least
// eight bytes.
std::uint64_t number(std::span<const std::byte> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

std::vector<std::byte> make(const std::filesystem::path& item)
{
    const auto& path = item.native();
    // lstat takes a C string and would stop at a NUL byte, examining another path than the one
    // recorded.
    if (!item.is_absolute() || path.find('\0') != std::string::npos)
        throw QuilletError(QuilletError::Code::unsafePath, "bookmark of a path that is not absolute: " + path);
    auto id = identity(path);
    std::vector<std::byte> bytes;
    bytes.reserve(headerSize + path.size());
    for (char c : magic)
        bytes.push_back(static_cast<std::byte>(c));
    append(bytes, id.device);
    append(bytes, id.inode);
    for (char c : path)
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

Resolution resolve(std::span<const std::byte> bookmark)
{
    // A record of exactly headerSize bytes has no path. Refusing it here also keeps path.front()
    // and both header reads below in bounds.
    if (bookmark.size() <= headerSize || std::memcmp(bookmark.data(), magic.data(), magic.size()) != 0)
        throw QuilletError(QuilletError::Code::unreadableInput, "not a bookmark record");
    std::string path(reinterpret_cast<const char*>(bookmark.data() + headerSize), bookmark.size() - headerSize);
    if (path.front() != '/' || path.find('\0') != std::string::npos)
        throw QuilletError(QuilletError::Code::unreadableInput, "bookmark record with a malformed path");
    Identity recorded{number(bookmark.subspan(magic.size(), 8)), number(bookmark.subspan(magic.size() + 8, 8))};
    auto now = identity(path);
    // A file edited in place keeps its inode and is not stale; one replaced by renaming a new file
    // over it is.
    return {path, now.device != recorded.device || now.inode != recorded.inode};
}

} // namespace Quillet::Bookmark
