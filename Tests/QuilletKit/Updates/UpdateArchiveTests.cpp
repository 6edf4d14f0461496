#include "Updates/UpdateArchive.h"

#include "Support/BundleFixtures.h"
#include "Support/TemporaryDirectory.h"
#include "Support/ZIPFixtures.h"

#include "Processors/ArchiveProcessor.h"
#include "Setup/BundleSignature.h"
#include "Setup/InstallationError.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

UpdateFeed::Entry announced(std::string version = "1.2.0", std::int64_t build = 12)
{
    UpdateFeed::Entry entry;
    entry.version = std::move(version);
    entry.build = build;
    return entry;
}

class UpdateArchiveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        writeSignedRelease(release(), key, "1.2.0", "12", "new");
        UpdateArchive::pack(release(), archiveFile());
        bytes = ArchiveProcessor::readWhole(archiveFile(), ArchiveProcessor::maximumArchiveBytes);
        fs::create_directory(target());
    }

    fs::path release() const { return m_folder.path() / "build/Quillet.app"; }
    fs::path archiveFile() const { return m_folder.path() / "Quillet.zip"; }
    fs::path target() const { return m_folder.path() / "target"; }

    TemporaryDirectory m_folder;
    BundleSignature::Key key = randomPrivateKey();
    std::vector<std::byte> bytes;
};

TEST_F(UpdateArchiveTest, unpacksABundleThatStillPassesItsSignatureCheck)
{
    const fs::path bundle = UpdateArchive::unpack(bytes, target(), announced());
    EXPECT_EQ(bundle, target() / "Quillet.app");
    EXPECT_NO_THROW(BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(key)));
    struct stat status
    {
    };
    ASSERT_EQ(::stat((bundle / "Contents/bin/Quillet").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(UpdateArchiveTest, refusesABundleOfAnotherVersionOrBuildThanAnnounced)
{
    for (const auto& entry : {announced("1.3.0", 12), announced("1.2.0", 13)}) {
        TemporaryDirectory folder;
        try {
            UpdateArchive::unpack(bytes, folder.path(), entry);
            ADD_FAILURE() << "unpacked " << entry.version << " " << entry.build;
        } catch (const UpdateFailure& failure) {
            EXPECT_EQ(failure.error(), UpdateError::damaged);
        }
    }
}

TEST(UpdateArchive, refusesWhatIsNotOneBundleOfFilesAndFolders)
{
    using namespace ZIPFixtures;
    const std::string information = R"({"identifier":"x","version":"1.2.0","build":"12"})";
    auto link = file("Quillet.app/Contents/link", "bin/Quillet");
    link.externalAttributes = 0120777u << 16;
    auto setuid = file("Quillet.app/Contents/bin/Quillet", "#!/bin/sh\n");
    setuid.externalAttributes = 0104755u << 16;
    const std::vector<std::pair<const char*, std::vector<std::byte>>> rows = {
        {"entryBesideTheBundle",
            archive({file("Quillet.app/Contents/Info.json", information), file("Other.app/evil", "x")})},
        {"climbingName", archive({file("Quillet.app/Contents/Info.json", information), file("Quillet.app/../x", "x")})},
        {"link", archive({file("Quillet.app/Contents/Info.json", information), link})},
        {"truncated",
            [&] {
                auto bytes = archive({file("Quillet.app/Contents/Info.json", information)});
                bytes.resize(bytes.size() - 10);
                return bytes;
            }()},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        TemporaryDirectory folder;
        try {
            UpdateArchive::unpack(bytes, folder.path(), announced());
            ADD_FAILURE() << "unpacked";
        } catch (const UpdateFailure& failure) {
            EXPECT_EQ(failure.error(), UpdateError::damaged);
        }
        EXPECT_FALSE(fs::exists(folder.path() / "Other.app"));
        EXPECT_FALSE(fs::exists(folder.path() / "x"));
    }
    // A setuid bit in the archive never reaches the disk.
    TemporaryDirectory folder;
    UpdateArchive::unpack(
        archive({file("Quillet.app/Contents/Info.json", information), setuid}), folder.path(), announced());
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder.path() / "Quillet.app/Contents/bin/Quillet").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(UpdateFolder, isPrivateAndRemovedUnlessReleased)
{
    TemporaryDirectory parent;
    fs::path kept;
    {
        UpdateFolder folder(parent.path() / "Updates");
        EXPECT_EQ(fs::status(folder.path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(UpdateFolder::isUpdateFolder(folder.path()));
        std::ofstream(folder.path() / "part") << "x";
        kept = folder.path();
    }
    EXPECT_FALSE(fs::exists(kept));
    {
        UpdateFolder folder(parent.path() / "Updates");
        folder.release();
        kept = folder.path();
    }
    EXPECT_TRUE(fs::exists(kept));
    fs::create_directory(parent.path() / "Updates/keep-me");
    UpdateFolder::sweep(parent.path() / "Updates");
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(parent.path() / "Updates/keep-me"));
    fs::permissions(parent.path() / "Updates/keep-me", fs::perms(0755));
    EXPECT_FALSE(UpdateFolder::isUpdateFolder(parent.path() / "Updates/keep-me"));
}

} // namespace
