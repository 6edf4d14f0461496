#include "Setup/ApplicationInstaller.h"

#include "Support/BundleFixtures.h"
#include "Support/ErrorChecks.h"
#include "Support/TemporaryDirectory.h"

#include "Setup/BundleSignature.h"
#include "Setup/InstallationError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care about the difference check for existence separately.
std::string readText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The marker a test bundle was written with; empty when there is no bundle.
std::string markerOf(const fs::path& bundle)
{
    const std::string program = readText(bundle / "Contents/bin/quillet");
    // The marker runs from after the first "# " up to, but not including, the file's last
    // character. For "# new" and a newline, at is 0 and the size 6, so 6 - 0 - 3 = 3 characters
    // remain: "new".
    const auto at = program.find("# ");
    return at == std::string::npos ? std::string() : program.substr(at + 2, program.size() - at - 3);
}

// Lists one level only, names beginning with a dot included, so a forgotten staging folder makes
// an exact comparison fail. The set removes any dependence on directory order. A missing folder
// makes the iterator throw.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

std::optional<fs::path> stagingIn(const fs::path& folder)
{
    for (const auto& name : namesIn(folder))
        if (name.starts_with(stagingPrefix))
            return folder / name;
    return std::nullopt;
}

// Fails the chosen calls: the copy, and moves and verifications by their order of call (from 1).
class FaultyFiles : public InstallerFiles
{
public:
    using InstallerFiles::InstallerFiles;

    void copyTree(const fs::path& from, const fs::path& to) override
    {
        // Throws before anything is copied. The error is a plain QuilletError, not an
        // InstallationFailure, which is why the update test has two catch blocks.
        if (failCopy)
            throw QuilletError(QuilletError::Code::outputFailed, "injected copy failure");
        InstallerFiles::copyTree(from, to);
    }
    void move(const fs::path& from, const fs::path& to) override
    {
        // The count rises before the check, so a refused move uses up its number too. With {2, 3},
        // the second and third calls both throw and leave the disk as it was.
        if (failingMoves.contains(++m_moves))
            throw QuilletError(QuilletError::Code::outputFailed, "injected move failure");
        InstallerFiles::move(from, to);
    }

    // The real check still applies when no refusal is asked for.
    bool isWritable(const fs::path& folder) override { return !refuseWriting && InstallerFiles::isWritable(folder); }
    // Returning false reports that the item is still there. While keepStaging is set this holds
    // for whatever the installer asks to remove, not just the staging folder.
    bool removeAll(const fs::path& item) noexcept override { return !keepStaging && InstallerFiles::removeAll(item); }

    bool failCopy = false;
    bool refuseWriting = false;
    bool keepStaging = false;
    std::set<int> failingMoves;

private:
    int m_moves = 0;
};

class InstallerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh key for each test; the callback in installer() derives the public key from it,
        // so bundles signed with m_key pass.
        m_key = randomPrivateKey();
        writeSignedBundle(source(), m_key, testBundleIdentifier, "new");
        // A destination folder that does not exist is refused with unsafePath, so it has to be
        // there before any install.
        fs::create_directory(destinationFolder());
    }

    fs::path source() const { return m_folder.path() / "source" / "Quillet.app"; }
    fs::path destinationFolder() const { return m_folder.path() / "Applications"; }
    fs::path destination() const { return destinationFolder() / "Quillet.app"; }
    fs::path trash() const { return m_folder.path() / "data" / "Trash"; }

    // The signature check, failing its calls whose numbers (from 1) are in `m_failingVerifications`.
    ApplicationInstaller installer()
    {
        // The callback captures the fixture and reads its members when called, so the installer
        // must not outlive the test. The count lives in the fixture and carries on if installer()
        // is called twice.
        return ApplicationInstaller(m_files, [this](const fs::path& bundle) {
            if (m_failingVerifications.contains(++m_verifications))
                throw InstallationFailure(InstallationError::invalidSignature, "injected");
            BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(m_key));
        });
    }

    // Must stay declared before m_files, whose initialiser uses this path; members are initialised
    // in order of declaration.
    TemporaryDirectory m_folder;
    BundleSignature::Key m_key{};
    FaultyFiles m_files{m_folder.path() / "data"};
    std::set<int> m_failingVerifications;
    int m_verifications = 0;
};

TEST_F(InstallerTest, freshInstallationLeavesExactlyTheBundle)
{
    const auto installed = installer().install(source(), destinationFolder());
    EXPECT_EQ(installed.location, destination());
    EXPECT_TRUE(installed.leftOverStaging.empty());
    // An exact comparison, so a staging folder left beside the bundle would fail the test.
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"Quillet.app"});
    EXPECT_EQ(markerOf(destination()), "new");
    EXPECT_NO_THROW(BundleSignature::verify(destination(), testBundleIdentifier, BundleSignature::publicKey(m_key)));
}

TEST_F(InstallerTest, updateReplacesTheOldCopyAndDeletesIt)
{
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    installer().install(source(), destinationFolder());
    EXPECT_EQ(markerOf(destination()), "new");
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"Quillet.app"});
    // The replaced copy is deleted outright; an update does not put it in the trash.
    EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(InstallerTest, sameSourceAndDestinationOnlyValidates)
{
    // The marker "old" differs from the one in source(), so a copy made from there by mistake
    // would show.
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    EXPECT_EQ(installer().install(destination(), destinationFolder()).location, destination());
    EXPECT_EQ(markerOf(destination()), "old");
}

TEST_F(InstallerTest, refusesUnsafeDestinations)
{
    const auto linked = m_folder.path() / "Linked";
    fs::create_directory_symlink(destinationFolder(), linked);
    // Gives linked / "inner" a real folder behind it, so that path is refused for passing through
    // a link and not for being missing.
    fs::create_directory(destinationFolder() / "inner");
    std::ofstream(m_folder.path() / "plain") << "x";
    for (const fs::path& folder : {fs::path("/"), fs::path("relative/folder"), linked, linked / "inner",
             m_folder.path() / "plain", m_folder.path() / "missing"})
        EXPECT_INSTALLATION_ERROR(unsafePath, installer().install(source(), folder)) << folder;
    // Only the folder made above is there: none of the six refusals left anything behind.
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"inner"});
}

TEST_F(InstallerTest, refusesAFolderItCannotWrite)
{
    // The refusal is injected instead of set with permission bits, which root would ignore, so the
    // result does not depend on who runs the tests.
    m_files.refuseWriting = true;
    EXPECT_INSTALLATION_ERROR(locationUnavailable, installer().install(source(), destinationFolder()));
    EXPECT_TRUE(namesIn(destinationFolder()).empty());
}

TEST_F(InstallerTest, reportsAStagingFolderLeftAfterSuccess)
{
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    m_files.keepStaging = true;
    // Failing to clean up does not undo the update: install returns normally and names the folder
    // it could not remove.
    const auto installed = installer().install(source(), destinationFolder());
    EXPECT_EQ(markerOf(destination()), "new");
    EXPECT_EQ(installed.leftOverStaging, stagingIn(destinationFolder()));
    EXPECT_FALSE(installed.leftOverStaging.empty());
}

TEST_F(InstallerTest, leavesAForeignItemUntouched)
{
    std::ofstream(destination()) << "someone else's";
    EXPECT_INSTALLATION_ERROR(unrelatedApp, installer().install(source(), destinationFolder()));
    EXPECT_EQ(readText(destination()), "someone else's");
    // The bundle written next needs this same path, so the plain file has to go first.
    fs::remove(destination());

    // Signed with the same key as the source, so the identifier alone makes this bundle foreign.
    writeSignedBundle(destination(), m_key, "org.quillet.test.Other", "other");
    EXPECT_INSTALLATION_ERROR(unrelatedApp, installer().install(source(), destinationFolder()));
    EXPECT_EQ(markerOf(destination()), "other");
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"Quillet.app"});
}

TEST_F(InstallerTest, neverUpdatesAnInstalledCopyOthersCanWrite)
{
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    ::chmod(destination().c_str(), 0777);
    EXPECT_INSTALLATION_ERROR(invalidSignature, installer().install(source(), destinationFolder()));
    EXPECT_EQ(markerOf(destination()), "old");
    EXPECT_EQ(namesIn(destinationFolder()), std::set<std::string>{"Quillet.app"});
}

TEST_F(InstallerTest, givesTheInstalledBundleFolderTheFixedModeWhateverTheSource)
{
    // A check that looks at the identifier only, so that the copy's own mode handling shows.
    ApplicationInstaller lenient(m_files, [](const fs::path& bundle) {
        if (BundleSignature::identifier(bundle) != std::string(testBundleIdentifier))
            throw InstallationFailure(InstallationError::unrelatedApp, "identifier");
    });
    ::chmod((source() / "Contents/Resources").c_str(), 0750);
    for (const unsigned mode : {0777u, 06755u, 0700u}) {
        ::chmod(source().c_str(), mode);
        fs::remove_all(destination());
        lenient.install(source(), destinationFolder());
        struct stat status
        {
        };
        ASSERT_EQ(::stat(destination().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u) << std::oct << mode;
        ASSERT_EQ(::stat((destination() / "Contents/Resources").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0750u) << "the folders inside keep their modes";
    }
}

TEST_F(InstallerTest, refusesAnUnsignedSource)
{
    fs::remove_all(source() / BundleSignature::signatureFolder);
    EXPECT_INSTALLATION_ERROR(invalidSignature, installer().install(source(), destinationFolder()));
    // A source that fails its check leaves nothing in the destination folder, not even staging.
    EXPECT_TRUE(namesIn(destinationFolder()).empty());
}

// One failing step of an update, and what must be on disk afterwards.
struct UpdateFault
{
    const char* name;
    bool failCopy;
    std::set<int> failingMoves;
    std::set<int> failingVerifications;
    // The marker at the destination, empty when nothing is there.
    const char* destinationMarker;
    // Whether the staging folder stays (a rollback that could not finish), and with what inside.
    std::set<std::string> keptStaging;
    // True when the error must be the rollback case. False means the old copy is back, or was
    // never moved, and some other error is reported.
    bool isRollback;
};

class InstallerUpdateFaults : public InstallerTest, public testing::WithParamInterface<UpdateFault>
{
};

// Moves in order: 1 old copy aside, 2 new copy into place, then the rollback: the failed copy aside (only
// when move 2 happened) and the old copy back. Verifications: 1 source, 2 old copy, 3 staged copy, 4 old
// copy again, 5 installed copy.
TEST_P(InstallerUpdateFaults, loseNothingAndTouchOnlyWhatTheyMoved)
{
    const auto& fault = GetParam();
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    m_files.failCopy = fault.failCopy;
    m_files.failingMoves = fault.failingMoves;
    m_failingVerifications = fault.failingVerifications;

    try {
        installer().install(source(), destinationFolder());
        // Recorded without stopping, so the checks of the disk below still run.
        ADD_FAILURE() << "no error";
    } catch (const InstallationFailure& failure) {
        // Compares two yes-or-no answers, so both a missing rollback error and an unexpected one
        // fail. This block must come before the QuilletError one, since InstallationFailure
        // derives from it.
        EXPECT_EQ(failure.error() == InstallationError::rollback, fault.isRollback) << failure.detail();
        if (fault.isRollback) {
            EXPECT_EQ(failure.stagingFolder(), stagingIn(destinationFolder()));
        }
    } catch (const QuilletError& error) {
        // A rollback is reported as an InstallationFailure, so an error that lands here belongs to
        // a row without one.
        EXPECT_FALSE(fault.isRollback) << error.detail();
    }

    EXPECT_EQ(markerOf(destination()), fault.destinationMarker);
    const auto staging = stagingIn(destinationFolder());
    if (fault.keptStaging.empty()) {
        // The dereference is evaluated only when the expectation fails, which is just when a
        // folder was found.
        EXPECT_FALSE(staging) << *staging;
    } else {
        ASSERT_TRUE(staging);
        EXPECT_EQ(namesIn(*staging), fault.keptStaging);
        // Whenever staging is kept, the user's previous copy must be in it and still readable.
        EXPECT_EQ(markerOf(*staging / "Previous.app"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps,
    InstallerUpdateFaults,
    testing::Values(UpdateFault{"copy", true, {}, {}, "old", {}, false},
        UpdateFault{"verifyStagedCopy", false, {}, {3}, "old", {}, false},
        UpdateFault{"recheckOldCopy", false, {}, {4}, "old", {}, false},
        UpdateFault{"moveOldCopyAside", false, {1}, {}, "old", {}, false},
        UpdateFault{"moveNewCopyIntoPlace", false, {2}, {}, "old", {}, false},
        UpdateFault{"verifyInstalledCopy", false, {}, {5}, "old", {}, false},
        UpdateFault{"moveIntoPlaceThenPutOldBack", false, {2, 3}, {}, "", {"Previous.app", "Quillet.app"}, true},
        UpdateFault{"verifyThenMoveFailedAside", false, {3}, {5}, "new", {"Previous.app"}, true},
        UpdateFault{"verifyThenPutOldBack", false, {4}, {5}, "", {"Previous.app", "Failed.app"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerTest, aRollbackNeverMovesAnItemItDidNotMove)
{
    // A foreign item turns up at the destination between moving the old copy aside and moving the new
    // one in: the exclusive move refuses, the foreign item stays, and the old copy is kept in staging.
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    class Intruder : public FaultyFiles
    {
    public:
        using FaultyFiles::FaultyFiles;
        void move(const fs::path& from, const fs::path& to) override
        {
            // The real move goes first: it frees the destination, and the file created next takes
            // that path. The name test limits this to the move that sets the old copy aside.
            FaultyFiles::move(from, to);
            if (to.filename() == "Previous.app")
                std::ofstream(from) << "intruder";
        }
    } files(m_folder.path() / "data");
    // Built by hand because installer() works with m_files, while this test needs its own file
    // operations. No fault is injected; the occupied path alone makes the moves fail.
    ApplicationInstaller engine(files, [this](const fs::path& bundle) {
        BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(m_key));
    });
    EXPECT_INSTALLATION_ERROR(rollback, engine.install(source(), destinationFolder()));
    EXPECT_EQ(readText(destination()), "intruder");
    const auto staging = stagingIn(destinationFolder());
    ASSERT_TRUE(staging);
    EXPECT_EQ(markerOf(*staging / "Previous.app"), "old");
}

TEST_F(InstallerTest, movesAnInstalledCopyToTheFreedesktopTrash)
{
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "old");
    installer().moveToTrash(destination());
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_EQ(markerOf(trash() / "files" / "Quillet.app"), "old");
    const std::string info = readText(trash() / "info" / "Quillet.app.trashinfo");
    // Only the beginning is compared, because the deletion date changes with every run.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + destination().string() + "\nDeletionDate=")) << info;

    // A second copy gets a free name beside the first.
    writeSignedBundle(destination(), m_key, testBundleIdentifier, "second");
    // The number goes into both names, "Quillet.app 2" and "Quillet.app 2.trashinfo", because the
    // trash pairs an item with its info file by name.
    installer().moveToTrash(destination());
    EXPECT_EQ(markerOf(trash() / "files" / "Quillet.app 2"), "second");
    EXPECT_TRUE(fs::exists(trash() / "info" / "Quillet.app 2.trashinfo"));
}

TEST_F(InstallerTest, trashesOnlyTheMainApplication)
{
    const auto other = destinationFolder() / "Other.app";
    // The bundle is signed with the key the check accepts, so its file name is what sets it apart.
    writeSignedBundle(other, m_key);
    EXPECT_INSTALLATION_ERROR(unrelatedApp, installer().moveToTrash(other));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(trash()));
}

class LocalDataTest : public testing::Test
{
protected:
    fs::path home() const { return m_folder.path() / "home"; }
    LocalDataFolders folders() const { return LocalDataFolders::defaults(home()); }
    fs::path trash() const { return folders().data / "Trash"; }

    TemporaryDirectory m_folder;
    // Has to be the same folder as folders().data, because the tests look for trashed items under
    // that one.
    InstallerFiles m_files{m_folder.path() / "home/.local/share"};
};

TEST_F(LocalDataTest, withNothingPresentChangesNothing)
{
    fs::create_directory(home());
    ApplicationInstaller::trashLocalData(folders(), m_files);
    // Not even an empty trash folder may be created when there is nothing to move.
    EXPECT_TRUE(namesIn(home()).empty());
}

TEST_F(LocalDataTest, trashesOnlyTheLocationsPresent)
{
    fs::create_directories(folders().config / "Quillet");
    std::ofstream(folders().config / "Quillet/defaults.json") << "{}";
    // The data folder exists but holds no Quillet folder, so it adds nothing to the trash.
    fs::create_directories(folders().data);
    ApplicationInstaller::trashLocalData(folders(), m_files);
    EXPECT_FALSE(fs::exists(folders().config / "Quillet"));
    EXPECT_EQ(namesIn(trash() / "files"), std::set<std::string>{"Quillet"});
    EXPECT_EQ(readText(trash() / "files/Quillet/defaults.json"), "{}");
}

TEST_F(LocalDataTest, refusesALinkedLocation)
{
    fs::create_directories(m_folder.path() / "elsewhere");
    fs::create_directories(folders().cache);
    // The link itself is the reason for refusing; what it points to is an ordinary folder, which
    // must still exist afterwards.
    fs::create_directory_symlink(m_folder.path() / "elsewhere", folders().cache / "Quillet");
    EXPECT_INSTALLATION_ERROR(unsafePath, ApplicationInstaller::trashLocalData(folders(), m_files));
    EXPECT_TRUE(fs::exists(m_folder.path() / "elsewhere"));
}

} // namespace
