/*
 * Exercises thin wrappers around Linux file calls in a real temporary folder. Opening must refuse
 * symbolic links at any point of a path, renaming must not replace an existing target, and a
 * descriptor must lead back to the current path of its file. Failures are reported in the manner
 * of system calls, so the tests read errno along with the result.
 */
#include "Platform/FileCalls.h"

#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace FileCalls = Quillet::FileCalls;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

using OpenFunction = Quillet::UniqueFd (*)(int, const std::string&, int, mode_t);

struct OpenCase
{
    const char* name;
    // Both implementations share this signature, so one test body can run against either of them.
    OpenFunction open;

    friend void PrintTo(const OpenCase& row, std::ostream* out) { *out << row.name; }
};

class NoFollowOpenTest : public ::testing::TestWithParam<OpenCase>
{
protected:
    // Sets up two kinds of link: "link" stands for a folder on the way to a file, and "alias" for
    // the file at the end. Both targets are relative and resolve from the folder that holds the
    // link.
    void SetUp() override
    {
        fs::create_directory(m_temporary.path() / "real");
        writeFile(m_temporary.path() / "real" / "file.txt", "x");
        fs::create_directory_symlink("real", m_temporary.path() / "link");
        fs::create_symlink("file.txt", m_temporary.path() / "real" / "alias");
    }
    std::string at(const std::string& relative) const { return m_temporary.path().native() + "/" + relative; }

    TemporaryDirectory m_temporary;
};

// The openat2 call and its per-component fallback behave the same.
TEST_P(NoFollowOpenTest, refusesLinksAnywhereOnTheWay)
{
    const auto open = GetParam().open;
    // The path is absolute, so the folder argument has no effect here. These two opens without
    // links show that the refusals below are due to the links.
    EXPECT_TRUE(open(AT_FDCWD, at("real/file.txt"), O_RDONLY, 0));
    EXPECT_TRUE(open(AT_FDCWD, at("real"), O_RDONLY | O_DIRECTORY, 0));

    // Cleared before each expected failure, so that a value left by an earlier call cannot satisfy
    // the check.
    errno = 0;
    // O_NOFOLLOW alone guards only the last component of a path. This link is in the middle, so
    // the wrapper has to check the whole way.
    EXPECT_FALSE(open(AT_FDCWD, at("link/file.txt"), O_RDONLY, 0));
    EXPECT_EQ(errno, ELOOP);
    errno = 0;
    EXPECT_FALSE(open(AT_FDCWD, at("real/alias"), O_RDONLY, 0));
    EXPECT_EQ(errno, ELOOP);

    // Relative to a folder descriptor, creating exclusively with the given mode.
    Quillet::UniqueFd folder(::open(at("real").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(open(folder.get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600));
    // The comparison keeps only the permission bits. It also shows that the mode argument reaches
    // the call that creates the file.
    EXPECT_EQ(
        fs::status(at("real/new.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    errno = 0;
    // The file exists since the first call, so O_EXCL must now fail instead of opening it.
    EXPECT_FALSE(open(folder.get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600));
    EXPECT_EQ(errno, EEXIST);
}

INSTANTIATE_TEST_SUITE_P(Rows,
    NoFollowOpenTest,
    ::testing::Values(OpenCase{"openat2", &FileCalls::openNoFollow},
        OpenCase{"perComponent", &FileCalls::openNoFollowByComponents}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileCalls, exclusiveRenameNeverReplaces)
{
    TemporaryDirectory temporary;
    const auto& root = temporary.path();
    fs::create_directory(root / "staging");
    writeFile(root / "staging" / "out.txt", "new");
    // An empty folder matters as a target because a plain rename of a folder replaces it without
    // an error.
    fs::create_directory(root / "emptyTarget");
    writeFile(root / "fileTarget", "old");

    for (const char* target : {"emptyTarget", "fileTarget"}) {
        errno = 0;
        EXPECT_EQ(FileCalls::exclusiveRename(AT_FDCWD, root / "staging", AT_FDCWD, root / target), -1) << target;
        EXPECT_EQ(errno, EEXIST) << target;
    }
    // After the refused renames both targets must be unchanged, and the source must still be in
    // place for the successful rename that follows.
    EXPECT_TRUE(fs::is_empty(root / "emptyTarget"));
    EXPECT_EQ(readFile(root / "fileTarget"), "old");
    EXPECT_EQ(FileCalls::exclusiveRename(AT_FDCWD, root / "staging", AT_FDCWD, root / "free"), 0);
    EXPECT_EQ(readFile(root / "free" / "out.txt"), "new");
}

TEST(FileCalls, descriptorPathFollowsTheOpenFile)
{
    TemporaryDirectory temporary;
    writeFile(temporary.path() / "a.txt", "x");
    Quillet::UniqueFd fd(::open((temporary.path() / "a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_EQ(FileCalls::descriptorPath(fd.get()), (temporary.path() / "a.txt").native());
    // The descriptor stays open across the rename. The path is therefore looked up from the open
    // file each time and not remembered from when it was opened.
    fs::rename(temporary.path() / "a.txt", temporary.path() / "b.txt");
    EXPECT_EQ(FileCalls::descriptorPath(fd.get()), (temporary.path() / "b.txt").native());
    EXPECT_EQ(FileCalls::descriptorPath(-1), std::nullopt);
}

} // namespace
