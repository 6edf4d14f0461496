#include "Stores/ScopedReference.h"

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Files/SafeNames.h"
#include "Platform/Bookmark.h"
#include "Stores/StoredCoding.h"

namespace Quillet {

ScopedReference::ScopedReference(std::vector<std::byte> bookmark, std::optional<std::string> relativePath)
    : bookmark(std::move(bookmark)), relativePath(std::move(relativePath))
{ }

ScopedReference::ScopedReference(const std::filesystem::path& root, const std::filesystem::path& item)
{
    const auto rootPath = FileSafety::standardized(root);
    const auto itemPath = FileSafety::standardized(item);
    if (itemPath != rootPath) {
        // A root of "/" already ends with the separator.
        const auto prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
        if (!itemPath.starts_with(prefix))
            throw QuilletError(QuilletError::Code::unsafePath, itemPath + " is not under " + rootPath);
        auto rest = itemPath.substr(prefix.size());
        SafeNames::components(rest);
        relativePath = std::move(rest);
    }
    bookmark = Bookmark::make(rootPath);
}

ScopedReference::Resolved ScopedReference::resolve() const
{
    auto resolution = Bookmark::resolve(bookmark);
    if (resolution.isStale)
        throw QuilletError(QuilletError::Code::unreadableInput, "stale bookmark of " + resolution.path.string());
    if (!relativePath)
        return {resolution.path, resolution.path};
    SafeNames::components(*relativePath);
    return {resolution.path, resolution.path / *relativePath};
}

nlohmann::json toJSON(const ScopedReference& reference)
{
    nlohmann::json json{{"bookmark", StoredCoding::bytes(reference.bookmark)}};
    if (reference.relativePath)
        json["relativePath"] = *reference.relativePath;
    return json;
}

ScopedReference scopedReferenceFromJSON(const JSONReader& reader)
{
    reader.requireObject();
    std::optional<std::string> relativePath;
    if (auto member = reader.optional("relativePath"))
        relativePath = member->string();
    return ScopedReference(StoredCoding::bytes(reader["bookmark"]), std::move(relativePath));
}

} // namespace Quillet
