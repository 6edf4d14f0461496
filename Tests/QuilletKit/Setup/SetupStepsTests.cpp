/*
 * Runs install, update and uninstall from start to end in a temporary home, with real signed
 * bundles and real file operations. The home is reached through a symbolic link, so path handling
 * is exercised by the whole fixture. Only the answer about the system folder being writable is
 * faked. The failure tests look at what is left on disk afterwards, because an update that stops
 * must leave the old application and an uninstall may finish in part.
 */
#include "Setup/SetupSteps.h"

#include "Support/BundleFixtures.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include "Setup/BundleSignature.h"
#include "Setup/RunningCopies.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

class WritableFiles : public InstallerFiles
{
public:
    using InstallerFiles::InstallerFiles;
    // Fakes the answer for the system folder and asks the real check about other folders, so
    // results don't depend on the rights of the user running the tests.
    bool isWritable(const fs::path& folder) override
    {
        return folder == fs::path(systemApplicationsFolder) ? systemWritable : InstallerFiles::isWritable(folder);
    }
    bool systemWritable = false;
};

class SetupStepsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "real/home");
        // The target is relative to the link's own folder, so "linked/home" and "real/home" are
        // the same place.
        fs::create_directory_symlink("real", root() / "linked");
        // The home is reached through a link, as /home -> /var/home.
        folders = SetupFolders::resolve(root() / "linked/home");
        // The "2" ends up as a comment line in the bundled program, which lets the update test
        // tell which copy is installed.
        writeSignedApplication(root() / "source/Quillet.app", key, "2");
    }

    // Preparing comes before installing, and returns false when there is no installed copy. The
    // assertion ends this helper but not the test that called it.
    void installFresh()
    {
        ASSERT_FALSE(steps.prepareInstall(source(), folders.personalApplications()));
        steps.install(source(), folders.personalApplications(), false);
    }

    const fs::path& root() const { return m_directory.path(); }
    fs::path source() const { return root() / "source/Quillet.app"; }
    fs::path installed() const { return folders.personalApplications() / applicationBundleName; }

    // Declared first because the initialisers below build paths from it.
    TemporaryDirectory m_directory;
    BundleSignature::Key key = randomPrivateKey();
    // Filled by SetUp, after `steps` has been constructed from it, so `steps` has to work with the
    // later value.
    SetupFolders folders;
    WritableFiles files{root() / "real/home/.local/share"};
    // Verifies against the public half of the key that signs the test bundles, so a bundle written
    // with another key would not match.
    ApplicationInstaller installer{files, [this](const fs::path& bundle) {
                                       BundleSignature::verify(
                                           bundle, testBundleIdentifier, BundleSignature::publicKey(key));
                                   }};
    // Declared after the objects it is built from. The 300 milliseconds limit how long the update
    // test waits for a copy that won't quit.
    SetupSteps steps{installer, files, folders, "org.quillet.test", std::chrono::milliseconds(300)};
};

TEST_F(SetupStepsTest, aHomeReachedThroughALinkIsUsedInItsCanonicalForm)
{
    // The paths went in as "linked/home" and must come out as "real/home".
    EXPECT_EQ(folders.home, root() / "real/home");
    EXPECT_EQ(folders.dataHome, root() / "real/home/.local/share");
    EXPECT_EQ(folders.localData.config, root() / "real/home/.config");
    EXPECT_FALSE(steps.prepareInstall(source(), folders.personalApplications()));
    const auto done = steps.install(source(), folders.personalApplications(), false);
    EXPECT_EQ(done.copy.location, installed());
    EXPECT_TRUE(fs::is_regular_file(installed() / applicationProgram));
    EXPECT_TRUE(fs::is_regular_file(folders.dataHome / "applications/org.quillet.test.desktop"));
}

TEST_F(SetupStepsTest, theSystemFolderIsTheDefaultOnlyWhenWritable)
{
    EXPECT_EQ(defaultLocation(folders, files), folders.personalApplications());
    // Flipping the flag on the same object changes the default, so the answer is asked for anew at
    // each call.
    files.systemWritable = true;
    EXPECT_EQ(defaultLocation(folders, files), fs::path("/opt"));
}

TEST_F(SetupStepsTest, theModeComesFromTheSetupBundle)
{
    const auto setup = writeSetupBundle(root() / "download", source());
    const auto install = SetupMode::of(setup);
    EXPECT_FALSE(install.uninstall);
    EXPECT_EQ(install.source, setup / "Contents/Resources/Quillet.app");
    // A setup bundle inside an application's Helpers folder means uninstalling that application.
    // The source is three levels up: past the bundle's name, Helpers and Contents.
    const auto uninstall = SetupMode::of(source() / "Contents/Helpers" / setupBundleName);
    EXPECT_TRUE(uninstall.uninstall);
    EXPECT_EQ(uninstall.source, source());
}

TEST_F(SetupStepsTest, aBundleWithoutVersionIsVersionOneZeroZero)
{
    // SetUp passed "2" as the program's marker, not as the version, which is why 2.5 is read here.
    EXPECT_EQ(bundleVersion(source()), "2.5");
    writeSignedApplication(root() / "plain/Quillet.app", key, "3", "");
    EXPECT_EQ(bundleVersion(root() / "plain/Quillet.app"), "1.0.0");
}

TEST_F(SetupStepsTest, onlyThePersonalFolderItselfIsCreated)
{
    // With the home itself gone, preparing has to throw and must not bring it back as a parent of
    // the applications folder.
    fs::remove_all(root() / "real/home");
    EXPECT_THROW(steps.prepareInstall(source(), folders.personalApplications()), QuilletError);
    EXPECT_FALSE(fs::exists(root() / "real/home"));
}

TEST_F(SetupStepsTest, aRunningCopyThatIgnoresTheQuitRequestStopsTheUpdate)
{
    installFresh();
    // Signed with the same key, so the signature is no reason for the update to stop.
    writeSignedApplication(root() / "newer/Quillet.app", key, "3");
    const fs::path program = installed() / applicationProgram;
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGTERM, SIG_IGN);
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child counts once its program is the installed one.
    while (RunningCopies::find(program).empty())
        ::usleep(1000);
    // A try block rather than EXPECT_THROW, since the sentence shown to the user is checked too.
    try {
        steps.install(root() / "newer/Quillet.app", folders.personalApplications(), true);
        ADD_FAILURE() << "the update went on";
    } catch (const RunningCopiesFailure& failure) {
        EXPECT_EQ(failure.description(),
            "Finish or cancel running tasks in Quillet, then try again. Nothing has been removed.");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Marker 2 and not 3: the failure came before the installed copy was replaced.
    EXPECT_EQ(readFile(installed() / "Contents/bin/quillet"), "#!/bin/sh\n# 2\n");
}

TEST_F(SetupStepsTest, aLocalDataFailureComesAfterTheApplicationIsInTheTrash)
{
    installFresh();
    fs::create_directories(folders.localData.data / "Quillet");
    fs::create_directories(root() / "elsewhere");
    fs::create_directories(folders.localData.config);
    // The data folder is a real one but the configuration folder is a link, which makes removing
    // the local data fail in part.
    fs::create_directory_symlink(root() / "elsewhere", folders.localData.config / "Quillet");
    // The failure arrives as a flag in the result, not as an exception. The application, the data
    // folder and the launcher entry are gone all the same.
    const auto removed = steps.uninstall(installed(), true);
    EXPECT_FALSE(removed.localDataRemoved);
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_TRUE(fs::exists(folders.dataHome / "Trash/files/Quillet.app"));
    EXPECT_TRUE(fs::exists(folders.dataHome / "Trash/files/Quillet"));
    EXPECT_FALSE(fs::exists(folders.dataHome / "applications/org.quillet.test.desktop"));
}

TEST_F(SetupStepsTest, uninstallingWithoutDataLeavesTheDataInPlace)
{
    installFresh();
    fs::create_directories(folders.localData.data / "Quillet");
    // True although the data is still there: the flag reports that no removal failed, not that
    // something was removed.
    EXPECT_TRUE(steps.uninstall(installed(), false).localDataRemoved);
    EXPECT_TRUE(fs::exists(folders.localData.data / "Quillet"));
    EXPECT_TRUE(fs::exists(folders.dataHome / "Trash/files/Quillet.app"));
}

} // namespace
