/*
 * Moves a bundle to the Trash while it lies on a different file system from the data home, and
 * checks which Trash folder receives it. Each row prepares the top folder of a small tmpfs mount
 * and names the folder expected, or none when the move has to be refused. The checks run inside
 * the callback given to the mount helper, and report by returning text.
 */
#include "Setup/InstallerFiles.h"

#include "Support/ChildProcess.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include "Core/QuilletError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// How the other file system's top folder is prepared, and where the item must end up (relative to it).
struct OtherDisk
{
    std::string name;
    std::function<void(const fs::path& top)> prepare;
    std::string trash; // empty: the move is refused and the item stays
};

class TrashAcrossFileSystems : public testing::TestWithParam<OtherDisk>
{
};

TEST_P(TrashAcrossFileSystems, usesTheTrashOfTheItemsOwnFileSystem)
{
    TemporaryDirectory directory;
    const fs::path top = directory.path() / "disk";
    fs::create_directories(top);
    fs::create_directories(directory.path() / "data");
    const auto& row = GetParam();
    // The callback returns an empty string when the outcome is right and otherwise the reason, so
    // it holds no gtest assertions.
    QUILLET_EXPECT_CHILD(runOnPrivateMount(top, "tmpfs", "size=1m", [&]() -> std::string {
        const fs::path item = top / "Apps/Quillet.app";
        fs::create_directories(item / "Contents");
        row.prepare(top);
        // The data home lies outside the mount, so using its Trash would mean crossing file
        // systems.
        InstallerFiles files(directory.path() / "data");
        try {
            files.moveToTrash(item);
        } catch (const QuilletError& error) {
            // A refusal is right only for a row without a Trash, and even then the item has to be
            // where it was.
            if (!row.trash.empty())
                return "refused: " + error.detail();
            return fs::exists(item) ? std::string() : "the item moved";
        }
        if (row.trash.empty())
            return "moved into a Trash that is not this user's";
        const fs::path trash = top / row.trash;
        if (fs::exists(item) || !fs::is_directory(trash / "files/Quillet.app/Contents"))
            return "not in " + trash.string();
        if ((fs::status(trash).permissions() & fs::perms::all) != fs::perms::owner_all)
            return "the Trash folder is not 0700";
        // The recorded path is relative to the mount's top folder, not absolute.
        if (!readFile(trash / "info/Quillet.app.trashinfo").starts_with("[Trash Info]\nPath=Apps/Quillet.app\n"))
            return "record: " + readFile(trash / "info/Quillet.app.trashinfo");
        if (fs::exists(directory.path() / "data/Trash/files/Quillet.app"))
            return "copied into the home Trash";
        return {};
    }));
}

// For user 1000 this is ".Trash-1000".
const std::string ownTrash = ".Trash-" + std::to_string(::getuid());

INSTANTIATE_TEST_SUITE_P(Table,
    TrashAcrossFileSystems,
    testing::Values(OtherDisk{"noTrashYet", [](const fs::path&) {}, ownTrash},
        OtherDisk{"anAdministeredStickyTrash",
            [](const fs::path& top) {
                // The mode is set by a separate chmod because the umask would cut the one given at
                // creation, and the sticky bit would be missing.
                fs::create_directory(top / ".Trash");
                ::chmod((top / ".Trash").c_str(), 01777);
            },
            ".Trash/" + std::to_string(::getuid())},
        OtherDisk{"aSharedTrashWithoutTheStickyBit",
            [](const fs::path& top) {
                // Differs from the row before in the sticky bit alone, which is enough to send the
                // item to the user's own folder.
                fs::create_directory(top / ".Trash");
                ::chmod((top / ".Trash").c_str(), 0777);
            },
            ownTrash},
        OtherDisk{"aLinkedOwnTrash",
            [](const fs::path& top) {
                fs::create_directory(top / "elsewhere");
                // The relative target resolves beside the link, so it stays on the mount. The move
                // is refused even though the link leads to a real folder.
                fs::create_directory_symlink("elsewhere", top / ownTrash);
            },
            ""}),
    [](const testing::TestParamInfo<OtherDisk>& row) { return row.param.name; });

} // namespace
