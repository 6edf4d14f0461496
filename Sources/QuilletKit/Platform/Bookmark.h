#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

// Stands in for the platform's security-scoped bookmarks: a small record of an item's absolute path
// and its identity (device and inode) when the bookmark was made. Linux has no sandbox, so there is
// no access to start or stop; resolving only finds the item again and says whether it is still the
// same one.
namespace Quillet::Bookmark {

// The record of `item` as it is now; the item itself is examined without following a link.
// Throws QuilletError unsafePath for a path that is not absolute or holds a NUL byte, and
// unreadableInput when the item cannot be examined (missing, no permission).
std::vector<std::byte> make(const std::filesystem::path& item);

struct Resolution
{
    std::filesystem::path path;
    // True when the path now names another file system object than the one bookmarked (replaced,
    // or moved away and something else put in its place).
    bool isStale = false;
};

// Throws QuilletError unreadableInput for bytes that are not a bookmark record and when the item
// cannot be examined any more (moved away, deleted, no permission).
Resolution resolve(std::span<const std::byte> bookmark);

} // namespace Quillet::Bookmark
