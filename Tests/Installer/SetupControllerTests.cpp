#include "Setup/SetupController.h"

#include "Installer/SetupFixture.h"
#include "Support/FileFixtures.h"

#include "Catalog/Localization.h"
#include "Setup/RunningCopies.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// Returns the whole script, interpreter line included, so the result is compared with marked("1")
// and not with "1".
std::string markerOf(const fs::path& bundle)
{
    return readFile(bundle / "Contents/bin/quillet");
}

// marked("2") gives "#!/bin/sh", then "# 2", each ending in a newline. The tests compare for
// equality, so this layout has to match the bundle's script byte for byte.
std::string marked(const std::string& marker)
{
    return "#!/bin/sh\n# " + marker + "\n";
}

// The English text is the lookup key and the language is fixed to "es", so the result does not
// depend on the locale of the machine running the test.
Translator spanish()
{
    return [](std::string_view english) { return Quillet::L10n::text(english, "es"); };
}

// GoogleTest builds a new object for each test, so settings made on the fixture in one test do not
// carry over to the next.
class SetupControllerTest : public testing::Test, public SetupFixture
{
};

TEST_F(SetupControllerTest, installsIntoTheNewPersonalFolderAndOpensTheCopyOnce)
{
    const auto setup = download("2");
    // The local variable hides the fixture method of the same name, so this-> is required here.
    auto controller = this->controller(setup);
    EXPECT_FALSE(controller->uninstall());
    EXPECT_EQ(controller->source().toStdString(), (setup / "Contents/Resources/Quillet.app").string());
    EXPECT_EQ(controller->version(), QStringLiteral("2.5"));
    controller->usePersonalApplications();
    EXPECT_EQ(controller->displayedLocation(), QStringLiteral("~/Applications"));

    controller->perform();
    EXPECT_TRUE(controller->busy());
    // A second call while the action runs changes nothing.
    controller->perform();
    // qWaitFor handles Qt events while it waits, so work finished through the event loop can be
    // reported. It returns as soon as busy() is false; 20 seconds is just the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 20'000));
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(controller->notice(), QString());
    EXPECT_TRUE(questions.empty());
    // Comparing the whole list also covers the second perform() call: another install that opened
    // the copy again would leave two entries.
    EXPECT_EQ(launcher.opened, std::vector<QString>{QString::fromStdString(installed().string())});
    EXPECT_EQ(markerOf(installed()), marked("2"));
    EXPECT_TRUE(fs::exists(home() / ".local/share/applications/org.quillet.test.Quillet.desktop"));
}

TEST_F(SetupControllerTest, anUpdateAsksFirstAndCancelLeavesTheOldCopy)
{
    install("1");
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    updateAnswer = false;
    ASSERT_TRUE(performed(*controller));
    EXPECT_EQ(questions, std::vector<QString>{QStringLiteral("Update the existing Quillet app?")});
    EXPECT_FALSE(controller->complete());
    EXPECT_EQ(controller->notice(), QString());
    EXPECT_EQ(markerOf(installed()), marked("1"));

    // The same controller is used again, so a cancelled update must leave it able to start over.
    updateAnswer = true;
    ASSERT_TRUE(performed(*controller));
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(markerOf(installed()), marked("2"));
}

struct Refusal
{
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    std::string name;
    // Runs after the download is made and before the controller exists, so a row can alter the
    // carried copy as well as the destination.
    std::function<void(SetupFixture&, const fs::path& setup)> arrange;
    std::string notice;
};

class SetupRefusalTest : public testing::TestWithParam<Refusal>, public SetupFixture
{
};

TEST_P(SetupRefusalTest, showsTheReasonAndChangesNothing)
{
    const auto setup = download("2");
    GetParam().arrange(*this, setup);
    auto controller = this->controller(setup);
    if (chosenFolder)
        controller->chooseLocation();
    else
        controller->usePersonalApplications();
    // Taken after arrange, so it records what that row put there. An empty string stands for no
    // copy: the running-copy row must still read version 1 afterwards, while the changed-byte row
    // must go from empty to empty.
    const auto before = fs::exists(installed()) ? markerOf(installed()) : std::string();
    ASSERT_TRUE(performed(*controller));
    EXPECT_EQ(controller->notice().toStdString(), GetParam().notice);
    EXPECT_FALSE(controller->complete());
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_EQ(fs::exists(installed()) ? markerOf(installed()) : std::string(), before);
}

INSTANTIATE_TEST_SUITE_P(Table,
    SetupRefusalTest,
    testing::Values(
        Refusal{"anotherItemNamedQuilletApp",
            [](SetupFixture& fixture, const fs::path&) {
                writeBundle(fixture.installed(), "org.example.Other", "foreign");
            },
            "Another item named Quillet.app is already here. It has been left untouched. Choose a different folder."},
        Refusal{"aChangedByteInTheCarriedCopy",
            [](SetupFixture&, const fs::path& setup) {
                // Appending keeps the path and the earlier bytes, so only a check of the file's
                // content can tell the difference.
                std::ofstream(setup / "Contents/Resources/Quillet.app/Contents/bin/quillet", std::ios::app) << "x";
            },
            "This copy of Quillet could not be verified. Download a fresh copy from quillet.example."},
        Refusal{"aFolderReachedThroughALink",
            [](SetupFixture& fixture, const fs::path&) {
                fs::create_directories(fixture.root() / "real");
                fs::create_directory_symlink(fixture.root() / "real", fixture.root() / "link");
                fixture.chosenFolder = QString::fromStdString((fixture.root() / "link").string());
            },
            "This location can\u2019t be used safely. Choose your Applications folder."},
        Refusal{"aRunningCopyThatDoesNotQuit",
            [](SetupFixture& fixture, const fs::path&) {
                fixture.install("1");
                // The test expects an empty list at the end, so anything recorded while preparing
                // version 1 must not count.
                fixture.launcher.opened.clear();
                // The hook outlives this lambda, but the captured reference names the fixture
                // itself, so it stays valid when the hook runs.
                fixture.duringQuestion = [&fixture] {
                    const fs::path program = fixture.installed() / "Contents/bin/Quillet";
                    const pid_t child = ::fork();
                    // An ignored signal stays ignored across exec, so the started program does not
                    // end on SIGTERM. If exec fails, _exit leaves without running the test
                    // process's exit handlers in the child.
                    if (child == 0) {
                        ::signal(SIGTERM, SIG_IGN);
                        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
                        ::_exit(127);
                    }
                    // Until exec succeeds the child is still an image of the test program and
                    // cannot be found under this path. Returning sooner could let the controller
                    // see no running copy.
                    while (Quillet::RunningCopies::find(program).empty())
                        ::usleep(1000);
                    fixture.children.push_back(child);
                };
            },
            "Finish or cancel running tasks in Quillet, then try again. Nothing has been removed."}),
    [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

TEST_F(SetupControllerTest, aFailedUpdatePutsTheOldCopyBack)
{
    install("1");
    // The old copy moves aside (1) and the new one fails to move in (2); the old one comes back (3).
    failMoves = {2};
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    EXPECT_FALSE(controller->complete());
    EXPECT_EQ(
        controller->notice().toStdString(), Quillet::QuilletError::message(Quillet::QuilletError::Code::outputFailed));
    EXPECT_EQ(markerOf(installed()), marked("1"));
}

TEST_F(SetupControllerTest, aFailedRollbackNamesTheSupportAddressAndKeepsTheBackup)
{
    install("1");
    // Move 2 brings in the new copy and move 3 restores the old one. With both failing, the old
    // copy stays where move 1 put it.
    failMoves = {2, 3};
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    EXPECT_FALSE(controller->complete());
    EXPECT_EQ(controller->notice(),
        QStringLiteral("Installation could not finish. The previous copy has been preserved in a backup folder "
                       "beside Quillet. Contact help@quillet.example for help."));
    bool kept = false;
    // The folder's name is known only by its prefix, so the search goes through the directory. The
    // old copy must be inside as Previous.app, with its content intact.
    for (const auto& item : fs::directory_iterator(home() / "Applications"))
        if (item.path().filename().string().starts_with(".Quillet-install-"))
            kept = markerOf(item.path() / "Previous.app") == marked("1");
    EXPECT_TRUE(kept);
}

TEST_F(SetupControllerTest, aBackupFolderLeftAfterSuccessIsReported)
{
    keepStaging = true;
    auto controller = this->controller(download("2"));
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    EXPECT_TRUE(controller->complete());
    std::string staging;
    for (const auto& item : fs::directory_iterator(home() / "Applications"))
        if (item.path().filename().string().starts_with(".Quillet-install-"))
            staging = item.path().filename().string();
    // The expected notice contains the folder's actual name, so there is nothing to compare
    // without one.
    ASSERT_FALSE(staging.empty());
    EXPECT_EQ(controller->notice().toStdString(),
        "Quillet is installed, but the temporary folder " + staging
            + " beside it could not be removed. You can move it to Trash.");
    EXPECT_EQ(launcher.opened.size(), 1U);
}

TEST_F(SetupControllerTest, aRefusalIsShownInTheInterfaceLanguage)
{
    writeBundle(installed(), "org.example.Other", "foreign");
    auto controller = this->controller(download("2"), spanish());
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    EXPECT_EQ(controller->notice(),
        QStringLiteral("Ya hay otro elemento llamado Quillet.app aquí. No se ha modificado. Elige otra carpeta."));
}

TEST_F(SetupControllerTest, anInstalledCopyThatCannotOpenIsStillComplete)
{
    launcher.answer = false;
    install("2");
    auto controller = this->controller(download("3"));
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    // Complete means the copy is in place; a failed launch changes the notice and not the outcome.
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(controller->notice(),
        QStringLiteral("Quillet is installed but could not be opened. Open it from your applications menu."));
}

// A folder where the entry's file belongs: the desktop entry can be neither written nor removed.
TEST_F(SetupControllerTest, aDesktopEntryThatCannotBeWrittenIsNoticed)
{
    fs::create_directories(home() / ".local/share");
    std::ofstream(home() / ".local/share/applications") << "not a folder";
    auto controller = this->controller(download("2"), spanish());
    controller->usePersonalApplications();
    ASSERT_TRUE(performed(*controller));
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(markerOf(installed()), marked("2"));
    EXPECT_EQ(controller->notice(),
        QStringLiteral("Quillet está instalado, pero no se ha podido añadir al menú de aplicaciones."));
    EXPECT_EQ(launcher.opened.size(), 1U);
}

TEST_F(SetupControllerTest, aDesktopEntryThatCannotBeRemovedIsNoticed)
{
    install("2");
    const fs::path entry = home() / ".local/share/applications/org.quillet.test.Quillet.desktop";
    fs::remove(entry);
    fs::create_directories(entry / "kept");
    auto controller = this->controller(installed() / "Contents/Helpers/Quillet Setup.app");
    ASSERT_TRUE(performed(*controller));
    EXPECT_TRUE(controller->complete());
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_EQ(controller->notice(),
        QStringLiteral("Quillet was moved to Trash, but its entry in your applications menu could not be removed."));
}

struct Removal
{
    std::string name;
    bool removeData;
    bool linkedConfig;
    bool dataInTrash;
    std::string notice;
};

class SetupRemovalTest : public testing::TestWithParam<Removal>, public SetupFixture
{
};

TEST_P(SetupRemovalTest, movesTheApplicationAndOptionallyItsDataToTheTrash)
{
    install("2");
    fs::create_directories(home() / ".local/share/Quillet/Workspaces");
    // Makes the settings folder a link to a folder outside the usual data locations. In the row
    // that uses it, the application and the other data still reach the Trash, and the notice
    // reports the remainder.
    if (GetParam().linkedConfig) {
        fs::create_directories(home() / ".config");
        fs::create_directories(root() / "elsewhere");
        fs::create_directory_symlink(root() / "elsewhere", home() / ".config/Quillet");
    }
    // Starting from the helper inside the installed application selects removal, and source() then
    // names the enclosing application.
    auto controller = this->controller(installed() / "Contents/Helpers/Quillet Setup.app");
    EXPECT_TRUE(controller->uninstall());
    EXPECT_EQ(controller->source().toStdString(), installed().string());
    controller->setRemoveData(GetParam().removeData);
    ASSERT_TRUE(performed(*controller));
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(controller->notice().toStdString(), GetParam().notice);
    EXPECT_FALSE(fs::exists(installed()));
    const fs::path trash = home() / ".local/share/Trash";
    EXPECT_TRUE(fs::exists(trash / "files/Quillet.app"));
    EXPECT_TRUE(fs::exists(trash / "info/Quillet.app.trashinfo"));
    EXPECT_EQ(fs::exists(trash / "files/Quillet/Workspaces"), GetParam().dataInTrash);
    // The data must be in exactly one place. With dataInTrash false, Workspaces is absent from the
    // Trash and the original folder exists; with true, both are reversed.
    EXPECT_NE(fs::exists(home() / ".local/share/Quillet"), GetParam().dataInTrash);
    EXPECT_FALSE(fs::exists(home() / ".local/share/applications/org.quillet.test.Quillet.desktop"));
}

INSTANTIATE_TEST_SUITE_P(Table,
    SetupRemovalTest,
    testing::Values(Removal{"keepingTheData", false, false, false, ""},
        Removal{"withTheData", true, false, true, ""},
        Removal{"withDataThatCannotAllBeRemoved", true, true, true,
            "Quillet was moved to Trash, but some local settings could not be removed. Your exported files are "
            "unchanged. Contact help@quillet.example for help."}),
    [](const testing::TestParamInfo<Removal>& row) { return row.param.name; });

} // namespace
