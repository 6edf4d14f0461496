#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "Files/AtomicWrite.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/StoreWriters.h"
#include "Support/TemporaryDirectory.h"

using namespace Quillet;
using namespace QuilletTest;

namespace {

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class AtomicWriteTest : public testing::Test
{
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

    std::filesystem::path storage() const { return m_folder.path() / "data" / "Quillet"; }
    std::filesystem::path file() const { return storage() / "Activity.json"; }

    TemporaryDirectory m_folder;
    mode_t m_umask = 0;
};

TEST_F(AtomicWriteTest, createsPrivateFoldersAndAFileWithDefaultPermissions)
{
    AtomicWrite::write(file(), bytesOf("[1]"));
    EXPECT_EQ(readFile(file()), "[1]");
    EXPECT_EQ(modeOf(file()), 0644u);
    EXPECT_EQ(modeOf(storage()), 0700u);
    EXPECT_EQ(modeOf(storage().parent_path()), 0700u);

    AtomicWrite::write(file(), bytesOf("[2,3]"));
    EXPECT_EQ(readFile(file()), "[2,3]");
    EXPECT_EQ(entries(storage()), std::vector<std::string>{"Activity.json"});
}

TEST_F(AtomicWriteTest, existingFolderKeepsItsMode)
{
    std::filesystem::create_directories(storage());
    ::chmod(storage().c_str(), 0755);
    AtomicWrite::write(file(), bytesOf("[]"));
    EXPECT_EQ(modeOf(storage()), 0755u);
}

TEST_F(AtomicWriteTest, refusesLinksAndRelativePaths)
{
    std::filesystem::create_directories(m_folder.path() / "real");
    std::filesystem::create_symlink(m_folder.path() / "real", m_folder.path() / "data");
    EXPECT_QUILLET_ERROR(unsafePath, AtomicWrite::write(file(), bytesOf("[]")));
    EXPECT_TRUE(entries(m_folder.path() / "real").empty());
    EXPECT_QUILLET_ERROR(unsafePath, AtomicWrite::write("relative/Activity.json", bytesOf("[]")));
}

TEST_F(AtomicWriteTest, failedWriteLeavesThePreviousFileAndNoTemporaryFile)
{
    AtomicWrite::write(file(), bytesOf("previous"));
    const std::string large(100'000, 'x');
    EXPECT_QUILLET_ERROR(insufficientSpace, AtomicWrite::write(file(), bytesOf(large), failingAfter(5000, ENOSPC)));
    EXPECT_QUILLET_ERROR(insufficientSpace, AtomicWrite::write(file(), bytesOf(large), failingAfter(0, EDQUOT)));
    EXPECT_QUILLET_ERROR(outputFailed, AtomicWrite::write(file(), bytesOf(large), failingAfter(5000, EIO)));
    EXPECT_EQ(snapshot(storage()), (std::vector<std::pair<std::string, std::string>>{{"Activity.json", "previous"}}));
}

TEST_F(AtomicWriteTest, processKilledMidWriteLeavesThePreviousFile)
{
    AtomicWrite::write(file(), bytesOf("previous"));
    const std::string large(3'000'000, 'x');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::size_t written = 0;
        AtomicWrite::write(
            file(), bytesOf(large), [&](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
                if (written >= 1'000'000)
                    ::raise(SIGKILL);
                auto result = ::write(fd, bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
                written += static_cast<std::size_t>(result);
                return result;
            });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(readFile(file()), "previous");
    // Only the hidden temporary file is left beside it; the next write replaces the target all the same.
    auto names = entries(storage());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with(".Activity.json.")) << names[0];
    AtomicWrite::write(file(), bytesOf("next"));
    EXPECT_EQ(readFile(file()), "next");
}

} // namespace
