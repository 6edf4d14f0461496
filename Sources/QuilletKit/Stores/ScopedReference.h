#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Quillet {

class JSONReader;

// How a file or folder the user chose is kept in the journal: a bookmark of the granted root (the
// item the user picked) plus the item's path under it.
struct ScopedReference
{
    // An empty reference; decoding fills it.
    ScopedReference() = default;
    ScopedReference(std::vector<std::byte> bookmark, std::optional<std::string> relativePath);
    // Bookmarks `root` and records where `item` lies under it (nothing when it is the root). The
    // paths are compared as written, once redundant separators are dropped. Throws unsafePath for a
    // path that is not absolute, valid UTF-8 and free of "." and "..", for an item outside the root
    // and for a relative path that SafeNames::components refuses; what Bookmark::make throws for a
    // root that cannot be examined.
    ScopedReference(const std::filesystem::path& root, const std::filesystem::path& item);

    std::vector<std::byte> bookmark;
    // Components joined by "/".
    std::optional<std::string> relativePath;

    struct Resolved
    {
        std::filesystem::path root;
        std::filesystem::path item;
        bool operator==(const Resolved&) const = default;
    };

    // The root and the item as they are now. Throws unreadableInput when the root is gone or has
    // been replaced (stale bookmark), unsafePath when the relative path is no longer safe. Checks no
    // more than that: the caller validates the paths before using them.
    Resolved resolve() const;

    bool operator==(const ScopedReference&) const = default;
};

// {"bookmark": base64, "relativePath": string (left out when absent)}.
nlohmann::json toJSON(const ScopedReference& reference);
// Throws DecodingError.
ScopedReference scopedReferenceFromJSON(const JSONReader& reader);

} // namespace Quillet
