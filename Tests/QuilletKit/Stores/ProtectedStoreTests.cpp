#include "Stores/ProtectedStore.h"

#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace ProtectedStore = Quillet::ProtectedStore;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

fs::perms modeOf(const fs::path& path)
{
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

class ProtectedStoreTest : public ::testing::Test
{
protected:
    fs::path root() const { return m_temporary.path(); }
    TemporaryDirectory m_temporary;
};

TEST_F(ProtectedStoreTest, writesOwnerOnlyAndReplacesAtomically)
{
    const fs::path file = root() / "Quillet" / "Data" / "Jobs-v1.json";
    ProtectedStore::write(bytesOf("[1]"), file);
    EXPECT_EQ(readFile(file), "[1]");
    EXPECT_EQ(modeOf(file), fs::perms(0600));
    EXPECT_EQ(modeOf(root() / "Quillet"), fs::perms(0700));
    EXPECT_EQ(modeOf(root() / "Quillet" / "Data"), fs::perms(0700));

    // An existing folder keeps its mode; an existing file its place, with new content only.
    fs::permissions(root() / "Quillet" / "Data", fs::perms(0750));
    fs::permissions(file, fs::perms(0644));
    ProtectedStore::write(bytesOf("[1,2]"), file);
    EXPECT_EQ(readFile(file), "[1,2]");
    EXPECT_EQ(modeOf(file), fs::perms(0600));
    EXPECT_EQ(modeOf(root() / "Quillet" / "Data"), fs::perms(0750));
    EXPECT_EQ(entries(root() / "Quillet" / "Data"), (std::vector<std::string>{"Jobs-v1.json"}));
}

TEST_F(ProtectedStoreTest, aLinkInPlaceOfTheFileIsReplacedNotFollowed)
{
    writeFile(root() / "canary.txt", "canary");
    fs::create_directory(root() / "store");
    fs::create_symlink(root() / "canary.txt", root() / "store" / "Recipes-v1.json");
    ProtectedStore::write(bytesOf("{}"), root() / "store" / "Recipes-v1.json");
    EXPECT_EQ(readFile(root() / "canary.txt"), "canary");
    EXPECT_FALSE(fs::is_symlink(root() / "store" / "Recipes-v1.json"));
    EXPECT_EQ(readFile(root() / "store" / "Recipes-v1.json"), "{}");
}

TEST_F(ProtectedStoreTest, refusesUnsafeFolders)
{
    fs::create_directory(root() / "real");
    fs::create_directory_symlink(root() / "real", root() / "linked");
    EXPECT_QUILLET_ERROR(unsafePath, ProtectedStore::write(bytesOf("x"), root() / "linked" / "Jobs-v1.json"));
    EXPECT_QUILLET_ERROR(unsafePath, ProtectedStore::write(bytesOf("x"), root() / "real" / ".." / "Jobs-v1.json"));
    EXPECT_QUILLET_ERROR(unsafePath, ProtectedStore::write(bytesOf("x"), "relative/Jobs-v1.json"));

    fs::create_directory(root() / "shared");
    fs::permissions(root() / "shared", fs::perms(0777));
    EXPECT_QUILLET_ERROR(unsafePath, ProtectedStore::write(bytesOf("x"), root() / "shared" / "Jobs-v1.json"));
    fs::create_directory(root() / "foreign");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((root() / "foreign").c_str(), 65534, 65534), 0);
        EXPECT_QUILLET_ERROR(unsafePath, ProtectedStore::write(bytesOf("x"), root() / "foreign" / "Jobs-v1.json"));
    }
    EXPECT_TRUE(fs::is_empty(root() / "real"));
    EXPECT_TRUE(fs::is_empty(root() / "shared"));
    EXPECT_TRUE(fs::is_empty(root() / "foreign"));
}

TEST_F(ProtectedStoreTest, failedWriteKeepsTheOldContentAndNoTemporaryFile)
{
    fs::create_directory(root() / "store");
    fs::create_directory(root() / "store" / "Jobs-v1.json"); // a folder where the file should be
    EXPECT_QUILLET_ERROR(outputFailed, ProtectedStore::write(bytesOf("x"), root() / "store" / "Jobs-v1.json"));
    EXPECT_EQ(entries(root() / "store"), (std::vector<std::string>{"Jobs-v1.json"}));
}

TEST_F(ProtectedStoreTest, unwritableFolderIsOutputFailed)
{
    fs::permissions(root(), fs::perms(0755));
    fs::create_directory(root() / "store");
    writeFile(root() / "store" / "Jobs-v1.json", "old");
    fs::permissions(root() / "store", fs::perms(0500));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((root() / "store").c_str(), 65534, 65534), 0);
    }
    QUILLET_EXPECT_CHILD(runAsUnprivileged([&] {
        return unlessThrows(Quillet::QuilletError::Code::outputFailed,
            [&] { ProtectedStore::write(bytesOf("new"), root() / "store" / "Jobs-v1.json"); });
    }));
    EXPECT_EQ(readFile(root() / "store" / "Jobs-v1.json"), "old");
}

TEST_F(ProtectedStoreTest, realFullDiskIsInsufficientSpace)
{
    const fs::path disk = root() / "disk";
    fs::create_directory(disk);
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m", [&]() -> std::string {
        const fs::path file = disk / "Quillet" / "Jobs-v1.json";
        ProtectedStore::write(bytesOf("old"), file);
        std::string failure = unlessThrows(Quillet::QuilletError::Code::insufficientSpace,
            [&] { ProtectedStore::write(bytesOf(std::string(2'000'000, 'x')), file); });
        if (readFile(file) != "old")
            failure += " old content lost";
        if (entries(disk / "Quillet") != std::vector<std::string>{"Jobs-v1.json"})
            failure += " temporary file left";
        return failure;
    }));
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m,nr_inodes=1", [&]() -> std::string {
        return unlessThrows(Quillet::QuilletError::Code::insufficientSpace,
            [&] { ProtectedStore::write(bytesOf("x"), disk / "Quillet" / "Jobs-v1.json"); });
    }));
}

} // namespace
