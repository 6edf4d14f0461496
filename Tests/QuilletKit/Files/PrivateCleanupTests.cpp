#include "Files/PrivateCleanup.h"

#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace PrivateCleanup = Quillet::PrivateCleanup;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

class PrivateCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(outside());
        writeFile(outside() / "canary.txt", "canary");
        fs::create_directory(target());
        fs::permissions(target(), fs::perms::owner_all);
        fs::create_directories(target() / "a" / "b");
        writeFile(target() / "a" / "b" / "file.txt", "x");
        writeFile(target() / "top.txt", "x");
    }
    fs::path root() const { return m_temporary.path(); }
    fs::path target() const { return root() / "job"; }
    fs::path outside() const { return root() / "outside"; }
    void expectCanary() const
    {
        EXPECT_EQ(entries(outside()), (std::vector<std::string>{"canary.txt"}));
        EXPECT_EQ(readFile(outside() / "canary.txt"), "canary");
    }

    TemporaryDirectory m_temporary;
};

TEST_F(PrivateCleanupTest, removesAPrivateTreeButNeverALinksTarget)
{
    fs::create_directory_symlink(outside(), target() / "a" / "toFolder");
    fs::create_symlink(outside() / "canary.txt", target() / "toFile");
    PrivateCleanup::remove(target());
    EXPECT_FALSE(fs::exists(fs::symlink_status(target())));
    expectCanary();
    // Nothing there: nothing to do.
    EXPECT_NO_THROW(PrivateCleanup::remove(target()));
    EXPECT_NO_THROW(PrivateCleanup::remove(root() / "never-made"));
}

TEST_F(PrivateCleanupTest, folderSwappedForALinkDuringRemovalIsRefused)
{
    writeFile(outside() / "file.txt", "named like an entry of the tree");
    EXPECT_QUILLET_ERROR(unsafePath, PrivateCleanup::remove(target(), [&](const std::string& name) {
        if (name != "b")
            return;
        fs::rename(target() / "a" / "b", root() / "aside");
        fs::create_directory_symlink(outside(), target() / "a" / "b");
    }));
    EXPECT_EQ(entries(outside()), (std::vector<std::string>{"canary.txt", "file.txt"}));
    EXPECT_EQ(readFile(outside() / "file.txt"), "named like an entry of the tree");
    EXPECT_TRUE(fs::is_symlink(target() / "a" / "b"));
}

struct RefusedTarget
{
    const char* name;
    std::function<void(const fs::path& target, const fs::path& outside)> prepare;
    bool needsRoot = false; // to give a folder to another user

    friend void PrintTo(const RefusedTarget& row, std::ostream* out) { *out << row.name; }
};

class RefusedTargetTest : public PrivateCleanupTest, public ::testing::WithParamInterface<RefusedTarget>
{
};

TEST_P(RefusedTargetTest, isUnsafePathAndLeftAlone)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path place = root() / "candidate";
    GetParam().prepare(place, outside());
    const auto before = fs::symlink_status(place).type();
    EXPECT_QUILLET_ERROR(unsafePath, PrivateCleanup::remove(place));
    EXPECT_EQ(fs::symlink_status(place).type(), before);
    if (fs::is_directory(fs::symlink_status(place))) {
        EXPECT_EQ(entries(place), (std::vector<std::string>{"inner.txt"}));
    }
    expectCanary();
}

INSTANTIATE_TEST_SUITE_P(Rows,
    RefusedTargetTest,
    ::testing::Values(RefusedTarget{"openToOthers",
                          [](const fs::path& place, const fs::path&) {
                              fs::create_directory(place);
                              writeFile(place / "inner.txt", "x");
                              fs::permissions(place, fs::perms(0755));
                          }},
        RefusedTarget{"groupSearchable",
            [](const fs::path& place, const fs::path&) {
                fs::create_directory(place);
                writeFile(place / "inner.txt", "x");
                fs::permissions(place, fs::perms(0710));
            }},
        RefusedTarget{"someoneElses",
            [](const fs::path& place, const fs::path&) {
                fs::create_directory(place);
                writeFile(place / "inner.txt", "x");
                fs::permissions(place, fs::perms(0700));
                ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
            },
            true},
        RefusedTarget{"linkToAFolder",
            [](const fs::path& place, const fs::path& outside) { fs::create_directory_symlink(outside, place); }},
        RefusedTarget{"regularFile", [](const fs::path& place, const fs::path&) { writeFile(place, "x"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateCleanupTest, parentMustBeSafe)
{
    fs::create_directory_symlink(root(), root() / "linkedParent");
    EXPECT_QUILLET_ERROR(unsafePath, PrivateCleanup::remove(root() / "linkedParent" / "job"));
    EXPECT_QUILLET_ERROR(unreadableInput, PrivateCleanup::remove(root() / "missing" / "job"));
    EXPECT_QUILLET_ERROR(unsafePath, PrivateCleanup::remove(root() / "job" / ".." / "outside"));
    EXPECT_TRUE(fs::exists(target() / "top.txt"));
    expectCanary();
}

TEST_F(PrivateCleanupTest, depthIsCappedAtTwentyLevels)
{
    fs::path deepest = target();
    for (int level = 1; level <= 20; ++level)
        deepest /= "d";
    fs::create_directories(deepest);
    writeFile(deepest / "bottom.txt", "x");
    PrivateCleanup::remove(target());
    EXPECT_FALSE(fs::exists(target()));

    SetUp();
    deepest = target();
    for (int level = 1; level <= 21; ++level)
        deepest /= "d";
    fs::create_directories(deepest);
    EXPECT_QUILLET_ERROR(workloadTooLarge, PrivateCleanup::remove(target()));
    EXPECT_TRUE(fs::exists(deepest)); // the failure stops where it happened
    fs::permissions(target(), fs::perms::owner_all);
}

TEST_F(PrivateCleanupTest, entryRefusedRemovalIsUnavailableDestination)
{
    // As root every removal succeeds: run it as an unprivileged owner of the tree.
    fs::permissions(root(), fs::perms(0755));
    fs::permissions(target() / "a", fs::perms(0500));
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(target()))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(target().c_str(), 65534, 65534), 0);
    }
    QUILLET_EXPECT_CHILD(runAsUnprivileged([&] {
        return unlessThrows(
            Quillet::QuilletError::Code::unavailableDestination, [&] { PrivateCleanup::remove(target()); });
    }));
    // b was emptied, then could not leave the read-only a.
    EXPECT_TRUE(fs::is_empty(target() / "a" / "b"));
    fs::permissions(target() / "a", fs::perms(0700));
}

// A disk mounted in a private folder, or on it, is somebody else's: the removal never enters it.
struct MountedDisk
{
    const char* name;
    const char* mountPoint; // relative to the folder removed; empty for the folder itself
    bool bindOutside = false; // a bind mount of a folder of the same disk, not a disk of its own

    friend void PrintTo(const MountedDisk& row, std::ostream* out) { *out << row.name; }
};

class MountedDiskTest : public PrivateCleanupTest, public ::testing::WithParamInterface<MountedDisk>
{
};

TEST_P(MountedDiskTest, isNeverEntered)
{
    const auto& row = GetParam();
    const fs::path point = row.bindOutside ? root() / "spare" : target() / row.mountPoint;
    fs::create_directories(point);
    QUILLET_EXPECT_CHILD(runOnPrivateMount(point, "tmpfs", "size=1m", [&]() -> std::string {
        const fs::path kept = row.bindOutside ? outside() / "canary.txt" : point / "photo.jpg";
        if (row.bindOutside) {
            fs::create_directory(target() / row.mountPoint);
            if (::mount(outside().c_str(), (target() / row.mountPoint).c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "bind mount refused";
        } else {
            writeFile(kept, "the user's");
        }
        std::string failure
            = unlessThrows(Quillet::QuilletError::Code::unsafePath, [&] { PrivateCleanup::remove(target()); });
        if (!fs::exists(kept) || readFile(kept) != (row.bindOutside ? "canary" : "the user's"))
            failure += " the mounted disk's file was removed";
        if (row.bindOutside)
            ::umount2((target() / row.mountPoint).c_str(), MNT_DETACH);
        return failure;
    }));
}

INSTANTIATE_TEST_SUITE_P(Rows,
    MountedDiskTest,
    ::testing::Values(MountedDisk{"diskInTheTree", "a/disk"},
        MountedDisk{"diskOnTheFolderItself", ""},
        MountedDisk{"folderOfTheSameDiskBoundInTheTree", "a/bound", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
