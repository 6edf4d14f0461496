#include "Platform/FolderListing.h"

#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

UniqueFd opened(const fs::path& path, int flags)
{
    return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
}

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Every kind of entry is listed once, hidden ones too, and the listing's descriptor reaches them.
TEST(FolderListing, listsEveryEntryButTheFolderAndItsParent)
{
    TemporaryDirectory folder;
    writeFile(folder.path() / "a.txt", "a");
    writeFile(folder.path() / ".hidden", "h");
    fs::create_directory(folder.path() / "sub");
    fs::create_symlink("a.txt", folder.path() / "link");

    FolderListing listing(opened(folder.path(), O_RDONLY | O_DIRECTORY), FileRole::input, "folder");
    struct stat status
    {
    };
    EXPECT_EQ(::fstatat(listing.fd(), "sub", &status, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    auto names = listing.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "link", "sub"}));
    EXPECT_EQ(listing.next(), std::nullopt);
}

TEST(FolderListing, anEmptyFolderHasNoEntries)
{
    TemporaryDirectory folder;
    FolderListing listing(opened(folder.path(), O_RDONLY | O_DIRECTORY), FileRole::input, "empty");
    EXPECT_EQ(listing.next(), std::nullopt);
    EXPECT_TRUE(listing.names().empty());
}

// The listing owns the descriptor from the start: closed when it cannot be listed and with the listing.
TEST(FolderListing, closesItsDescriptor)
{
    TemporaryDirectory folder;
    writeFile(folder.path() / "file", "x");
    UniqueFd file = opened(folder.path() / "file", O_RDONLY);
    const int fileFD = file.get();
    EXPECT_QUILLET_ERROR(
        unreadableInput, FolderListing(std::move(file), FileRole::input, "file", QuilletError::Code::unreadableInput));
    EXPECT_FALSE(isOpen(fileFD));

    int folderFD = -1;
    {
        FolderListing listing(opened(folder.path(), O_RDONLY | O_DIRECTORY), FileRole::input, "folder");
        folderFD = listing.fd();
        EXPECT_TRUE(isOpen(folderFD));
    }
    EXPECT_FALSE(isOpen(folderFD));
}

// A descriptor that is not a folder, or one that cannot be read (opened only as a path), fails with the
// calling place's code and names the call, rather than yielding an empty listing.
TEST(FolderListing, aFailureIsReportedNotTakenAsTheEnd)
{
    TemporaryDirectory folder;
    writeFile(folder.path() / "file", "x");
    const struct
    {
        fs::path path;
        int flags;
        const char* call;
    } cases[] = {
        {folder.path() / "file", O_RDONLY, "fdopendir "},
        {folder.path(), O_PATH | O_DIRECTORY, "readdir "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.call);
        UniqueFd fd = opened(row.path, row.flags);
        ASSERT_TRUE(fd);
        try {
            FolderListing listing(std::move(fd), FileRole::destination, "the folder", QuilletError::Code::unsafePath);
            listing.names();
            ADD_FAILURE() << "listed without an error";
        } catch (const QuilletError& error) {
            EXPECT_EQ(error.code(), QuilletError::Code::unsafePath);
            EXPECT_EQ(error.detail().rfind(std::string(row.call) + "the folder: ", 0), 0u) << error.detail();
        }
    }
}

} // namespace
