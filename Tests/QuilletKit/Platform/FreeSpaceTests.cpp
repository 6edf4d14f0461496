/*
 * Checks the reported free space against a small private disk of known size, and the error for a
 * folder that does not exist.
 */
#include "Platform/FreeSpace.h"

#include "Support/ChildProcess.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace QuilletTest;

namespace {

TEST(FreeSpace, reportsWhatIsLeftOnTheVolume)
{
    TemporaryDirectory temporary;
    const fs::path disk = temporary.path() / "disk";
    fs::create_directory(disk);
    // Mounts a 1 MiB tmpfs over the folder, so other activity on the machine cannot change the
    // figures. The callback returns a message on a mismatch and an empty string when both figures
    // are right.
    QUILLET_EXPECT_CHILD(runOnPrivateMount(disk, "tmpfs", "size=1m", [&]() -> std::string {
        const auto empty = Quillet::availableCapacity(disk);
        // Writes 524,288 bytes, which leaves exactly the other half of 1,048,576.
        writeFile(disk / "half.bin", std::string(512 * 1024, 'x'));
        const auto after = Quillet::availableCapacity(disk);
        if (empty != 1024 * 1024)
            return "an empty 1 MiB disk reported " + std::to_string(empty.value_or(-1));
        if (after != 512 * 1024)
            return "a half-full disk reported " + std::to_string(after.value_or(-1));
        return {};
    }));
}

TEST(FreeSpace, missingFolderIsUnavailable)
{
    TemporaryDirectory temporary;
    EXPECT_QUILLET_ERROR(unavailableDestination, Quillet::availableCapacity(temporary.path() / "missing"));
}

} // namespace
