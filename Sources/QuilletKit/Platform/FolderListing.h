#pragma once

#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Platform/UniqueFd.h"

#include <dirent.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

// Reads the entries of one open folder, "." and ".." left out, in the order the file system gives.
// A read error throws instead of ending the listing, so an answer is always the whole folder.
// Failures are the systemError of `role` for the calling place's `otherwise` (Core/SystemError.h),
// naming the failed call and `what`.
class FolderListing
{
public:
    // Takes `folder` over; it is closed with the listing.
    FolderListing(UniqueFd folder,
        FileRole role,
        std::string what,
        QuilletError::Code otherwise = QuilletError::Code::outputFailed);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The listed folder's descriptor, still owned by the listing, for the *at calls on its entries.
    int fd() const noexcept { return m_fd; }

    // The next entry's name; nothing once every entry has been read.
    std::optional<std::string> next();

    // The names of the entries not read yet, to the end.
    std::vector<std::string> names();

private:
    DIR* m_listing = nullptr;
    int m_fd = -1;
    FileRole m_role;
    std::string m_what;
    QuilletError::Code m_otherwise;
};

} // namespace Quillet
