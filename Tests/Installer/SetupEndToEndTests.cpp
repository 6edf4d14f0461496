// The built bundle from download to Trash: the standalone setup program's copy of "Quillet Setup.app"
// installs the signed Quillet.app into a private home, the installed program starts, and the setup program
// it carries removes it with its local data. Offscreen, with the real launcher and the build's key.

#include "Setup/SetupController.h"
#include "Setup/SetupWindow.h"

#include "Support/FileFixtures.h"
#include "Support/TemporaryDirectory.h"

#include "Common/DetachedProgramLauncher.h"
#include "Processors/ArchiveProcessor.h"
#include "Setup/RunningCopies.h"
#include "SetupTrust.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateFeed.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

class SetupEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(home());
        // The programs started from here use the private folders too.
        qputenv("HOME", QByteArray::fromStdString(home().string()));
        for (const auto& [name, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                 std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}})
            qputenv(name, QByteArray::fromStdString((root() / "xdg" / folder).string()));
        folders = Quillet::SetupFolders::resolve(
            home(), root() / "xdg/data", root() / "xdg/config", root() / "xdg/cache", root() / "xdg/state");
    }

    // A test that stopped half-way leaves no program of its bundles running.
    void TearDown() override
    {
        for (const fs::path& bundle : {installed(), folders.dataHome / "Trash/files/Quillet.app"})
            for (const char* program :
                {"Contents/bin/Quillet", "Contents/Helpers/Quillet Setup.app/Contents/bin/Quillet Setup"})
                Quillet::RunningCopies::stop(bundle / program, std::chrono::seconds(5));
    }

    fs::path root() const { return m_directory.path(); }
    fs::path home() const { return root() / "home"; }
    fs::path installed() const { return folders.personalApplications() / "Quillet.app"; }
    fs::path entry() const
    {
        return folders.dataHome / "applications" / (std::string(SetupTrust::bundleIdentifier) + ".desktop");
    }

    std::unique_ptr<SetupController> controller(const fs::path& setupBundle)
    {
        SetupEnvironment environment;
        environment.setupBundle = QString::fromStdString(setupBundle.string());
        environment.folders = folders;
        environment.identifier = SetupTrust::bundleIdentifier;
        environment.trustedKey = Quillet::BundleSignature::parseKey(SetupTrust::publicKey);
        SetupServices services;
        services.launcher = &launcher;
        services.confirmUpdate = [](const QString&, const QString&, const QString&, const QString&) { return true; };
        return std::make_unique<SetupController>(std::move(environment), std::move(services));
    }

    static void press(SetupWindow& window, const char* name)
    {
        auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Presses `choice`, then the main button, and waits for the action to end.
    static bool act(SetupController& controller, SetupWindow& window, const char* choice)
    {
        press(window, choice);
        press(window, "setup.perform");
        return QTest::qWaitFor([&] { return !controller.busy(); }, 60'000);
    }

    TemporaryDirectory m_directory;
    Quillet::SetupFolders folders;
    DetachedProgramLauncher launcher;
};

TEST_F(SetupEndToEndTest, installsStartsAndRemovesTheBuiltBundle)
{
    const fs::path download = root() / "Downloads/Quillet Setup.app";
    fs::create_directories(download.parent_path());
    fs::copy(fs::path(QUILLET_BUNDLE_DIR) / "Quillet Setup.app", download,
        fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    auto installer = controller(download);
    SetupWindow installWindow(*installer);
    installWindow.show();
    ASSERT_FALSE(installer->uninstall());
    ASSERT_TRUE(act(*installer, installWindow, "setup.personal"));
    ASSERT_TRUE(installer->complete()) << installer->notice().toStdString();
    EXPECT_EQ(installer->notice(), QString());
    // Only its owner may change what the installed bundle holds.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(installed().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    const std::string desktopEntry = readFile(entry());
    EXPECT_NE(desktopEntry.find("Exec=\"" + (installed() / "Contents/bin/Quillet").string() + "\""), std::string::npos);
    // The launcher shows the bundle's own icon.
    EXPECT_NE(desktopEntry.find("Icon=" + (installed() / "Contents/Resources/Quillet.svg").string() + "\n"),
        std::string::npos)
        << desktopEntry;
    // Every processor module of the build is installed where the program loads it from.
    for (const auto& module : fs::directory_iterator(QUILLET_MODULE_FOLDER))
        EXPECT_TRUE(fs::is_regular_file(installed() / "Contents/lib" / module.path().filename())) << module.path();

    // The installed program was opened and runs; its data folder is made at start.
    const fs::path program = installed() / "Contents/bin/Quillet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Quillet::RunningCopies::find(program).empty(); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folders.dataHome / "Quillet"); }, 60'000));

    // "Uninstall Quillet…" of the installed program opens its helper through the same launcher; the
    // helper's program is where the launcher looks for it.
    const fs::path helper = installed() / "Contents/Helpers/Quillet Setup.app";
    std::optional<bool> helperOpened;
    launcher.open(QString::fromStdString(helper.string()), [&](bool opened) { helperOpened = opened; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return helperOpened.has_value(); }, 60'000));
    EXPECT_TRUE(*helperOpened);
    const fs::path helperProgram = helper / "Contents/bin/Quillet Setup";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Quillet::RunningCopies::find(helperProgram).empty(); }, 60'000));
    EXPECT_TRUE(Quillet::RunningCopies::stop(helperProgram));

    auto remover = controller(helper);
    SetupWindow removeWindow(*remover);
    removeWindow.show();
    ASSERT_TRUE(remover->uninstall());
    ASSERT_TRUE(act(*remover, removeWindow, "setup.removeData"));
    ASSERT_TRUE(remover->complete());
    EXPECT_EQ(remover->notice(), QString());

    EXPECT_TRUE(Quillet::RunningCopies::find(program).empty());
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_FALSE(fs::exists(entry()));
    const fs::path trash = folders.dataHome / "Trash";
    EXPECT_TRUE(fs::is_regular_file(trash / "files/Quillet.app/Contents/bin/Quillet"));
    EXPECT_NE(readFile(trash / "info/Quillet.app.trashinfo").find("Path=" + installed().string()), std::string::npos);
    EXPECT_TRUE(fs::exists(trash / "files/Quillet"));
    EXPECT_FALSE(fs::exists(folders.dataHome / "Quillet"));
    EXPECT_FALSE(fs::exists(folders.localData.config / "Quillet"));
}

TEST_F(SetupEndToEndTest, theBuiltUpdateArchiveUnpacksIntoABundleTheSetupProgramAccepts)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build's programs are larger than an update archive may hold";
#endif
    const fs::path built = fs::path(QUILLET_BUNDLE_DIR) / "Quillet.app";
    const auto version = Quillet::BundleSignature::information(built, "version");
    const auto build = Quillet::BundleSignature::information(built, "build");
    ASSERT_TRUE(version && build);
    const auto bytes = Quillet::ArchiveProcessor::readWhole(
        fs::path(QUILLET_BUNDLE_DIR) / ("Quillet-" + *version + ".zip"), Quillet::UpdateFeed::archiveLimit);
    Quillet::UpdateFeed::Entry entry;
    entry.version = *version;
    entry.build = std::stoll(*build);
    const fs::path unpacked = Quillet::UpdateArchive::unpack(bytes, root(), entry);
    EXPECT_NO_THROW(Quillet::BundleSignature::verify(
        unpacked, SetupTrust::bundleIdentifier, Quillet::BundleSignature::parseKey(SetupTrust::publicKey)));
}

} // namespace
