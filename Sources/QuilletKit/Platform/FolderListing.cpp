#include "Platform/FolderListing.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace Quillet {

FolderListing::FolderListing(UniqueFd folder, FileRole role, std::string what, QuilletError::Code otherwise)
    : m_role(role), m_what(std::move(what)), m_otherwise(otherwise)
{
    m_listing = ::fdopendir(folder.get());
    if (m_listing == nullptr)
        throwSystemError(m_role, "fdopendir " + m_what, m_otherwise);
    m_fd = folder.release(); // now owned by the listing
}

FolderListing::~FolderListing()
{
    // Closed once and never again: Linux releases the descriptor even when close reports EINTR, and a
    // second close could hit a descriptor another thread has just been given. Nothing was written
    // through it, so its result means nothing here.
    ::closedir(m_listing);
}

std::optional<std::string> FolderListing::next()
{
    for (;;) {
        // readdir reports an error only through errno, leaving it untouched at the end.
        errno = 0;
        const dirent* entry = ::readdir(m_listing);
        if (entry == nullptr) {
            if (errno != 0)
                throwSystemError(m_role, "readdir " + m_what, m_otherwise);
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return std::string(entry->d_name);
    }
}

std::vector<std::string> FolderListing::names()
{
    std::vector<std::string> names;
    while (auto name = next())
        names.push_back(std::move(*name));
    return names;
}

} // namespace Quillet
