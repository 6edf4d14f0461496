#include "Processors/ScratchDirectory.h"

#include "Support/ChildProcess.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using Quillet::ScratchDirectory;
namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

TEST(ScratchDirectory, isRemovedWithItsContentButNeverALinksTarget)
{
    TemporaryDirectory temporary;
    writeFile(temporary.path() / "canary.txt", "canary");
    fs::path made;
    {
        const ScratchDirectory scratch(temporary.path());
        made = scratch.path();
        fs::create_directories(made / "frames");
        writeFile(made / "frames" / "1.png", "x");
        fs::create_directory_symlink(temporary.path(), made / "frames" / "up");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    EXPECT_EQ(readFile(temporary.path() / "canary.txt"), "canary");
}

// A disk mounted in the scratch folder is somebody else's: its files stay.
TEST(ScratchDirectory, aDiskMountedInsideIsNeverEmptied)
{
    TemporaryDirectory temporary;
    std::optional<ScratchDirectory> scratch(temporary.path());
    const fs::path disk = scratch->path() / "disk";
    fs::create_directory(disk);
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m", [&]() -> std::string {
        writeFile(disk / "photo.jpg", "the user's");
        scratch.reset();
        return fs::exists(disk / "photo.jpg") ? std::string() : "the mounted disk was emptied";
    }));
}

} // namespace
