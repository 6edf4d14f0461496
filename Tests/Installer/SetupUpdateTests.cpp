// An installed copy updated end to end in a private home: the application's updater finds a newer signed
// release on a loopback HTTPS server, downloads, checks and unpacks it, and hands it to the setup program
// inside the installed bundle, whose update mode stops the running copy, replaces the bundle, opens the new
// copy and quits; the update's private folder is gone afterwards.

#include "SetupFixture.h"

#include "Support/LoopbackHTTPSServer.h"

#include "Common/UserDefaults.h"
#include "Processors/ArchiveProcessor.h"
#include "Setup/InstallationError.h"
#include "Setup/RunningCopies.h"
#include "Updates/SoftwareUpdater.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdatePrompts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

// Accepts the offer and records every message.
class AcceptingPrompts : public UpdatePrompts
{
public:
    void inform(const QString& title, const QString& text) override
    {
        messages.push_back((title + QStringLiteral(" | ") + text).toStdString());
    }
    bool askToInstall(const QString&, const QString&, const QString&, const QString&) override { return true; }
    void showProgress(const QString&, const QString&, std::int64_t, std::int64_t, std::function<void()>) override { }
    void hideProgress() override { }

    std::vector<std::string> messages;
};

std::string readText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

TEST(SetupUpdate, replacesTheInstalledCopyWithTheNewerSignedRelease)
{
    SetupFixture fixture;
    const fs::path root = fixture.root();

    // Version 2.5 (build 25) installed into the private home's Applications folder.
    const fs::path old = root / "build-old/Quillet.app";
    writeSignedRelease(old, fixture.key, "2.5", "25", "old");
    {
        auto installer = fixture.controller(writeSetupBundle(root / "download-old", old));
        installer->usePersonalApplications();
        ASSERT_TRUE(SetupFixture::performed(*installer));
        ASSERT_TRUE(installer->complete()) << installer->notice().toStdString();
    }
    const fs::path installed = fixture.installed();
    ASSERT_EQ(readText(installed / "Contents/Resources/marker.txt"), "old");

    // Version 2.6 (build 26) on the release server.
    const fs::path release = root / "build-new/Quillet.app";
    writeSignedRelease(release, fixture.key, "2.6", "26", "new");
    Quillet::UpdateArchive::pack(release, root / "build-new/Quillet.zip");
    const auto bytes = Quillet::ArchiveProcessor::readWhole(root / "build-new/Quillet.zip", 1 << 28);
    const std::string archive(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto feedKey = randomPrivateKey();
    std::string feed;
    LoopbackHTTPSServer server([&](const LoopbackHTTPSServer::Request& request) {
        LoopbackHTTPSServer::Reply reply;
        reply.status = 200;
        reply.body = request.target == "/feed.json" ? feed : archive;
        return reply;
    });
    feed = Quillet::UpdateFeed::encoded(
        Quillet::UpdateFeed::signedEntry(archive, "2.6", 26, server.baseAddress() + "/Quillet.zip", feedKey));

    // The installed copy runs while it checks.
    const fs::path program = installed / "Contents/bin/Quillet";
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    fixture.children.push_back(running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Quillet::RunningCopies::find(program).empty(); }, 10'000));

    const fs::path storage = fixture.home() / ".local/share/Quillet";
    fs::create_directories(storage);
    fs::permissions(storage, fs::perms::owner_all);
    AcceptingPrompts prompts;
    UserDefaults defaults(QString::fromStdString((root / "config").string()));
    QStringList handedArguments;
    SoftwareUpdater::Environment environment;
    environment.feedAddress = server.baseAddress() + "/feed.json";
    environment.publicKey = Quillet::BundleSignature::publicKey(feedKey);
    environment.currentBuild = 25;
    environment.applicationBundle = QString::fromStdString(installed.string());
    environment.updatesFolder = storage / "Updates";
    environment.transport.trustedCertificates = server.certificateFile();
    environment.jobsActive = [] { return false; };
    environment.startProgram = [&](const QString& setupProgram, const QStringList& arguments) {
        handedArguments = arguments;
        return setupProgram == SoftwareUpdater::setupProgram(environment.applicationBundle);
    };
    environment.checkAtLaunch = false;
    SoftwareUpdater updater(environment, prompts, defaults);
    QSignalSpy handed(&updater, &SoftwareUpdater::handedOver);
    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.isEmpty() || updater.canCheckForUpdates(); }, 60'000));
    ASSERT_EQ(handed.count(), 1) << (prompts.messages.empty() ? std::string() : prompts.messages.front());
    ASSERT_EQ(handedArguments.size(), 2);
    ASSERT_EQ(handedArguments.at(0), QStringLiteral("--update"));
    const fs::path unpacked = handedArguments.at(1).toStdString();

    // What the setup program inside the installed bundle does with "--update <bundle>".
    auto setup = fixture.controller(installed / "Contents/Helpers/Quillet Setup.app", identityTranslator(), unpacked);
    ASSERT_TRUE(setup->update());
    EXPECT_EQ(setup->location(), QString::fromStdString(installed.parent_path().string()));
    ASSERT_TRUE(SetupFixture::performed(*setup));
    ASSERT_TRUE(setup->complete()) << setup->notice().toStdString();
    EXPECT_EQ(setup->notice(), QString());
    EXPECT_TRUE(fixture.questions.empty()) << "the user already chose in the application";

    EXPECT_EQ(readText(installed / "Contents/Resources/marker.txt"), "new");
    EXPECT_EQ(Quillet::bundleVersion(installed), "2.6");
    EXPECT_NO_THROW(Quillet::BundleSignature::verify(
        installed, testBundleIdentifier, Quillet::BundleSignature::publicKey(fixture.key)));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(installed.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(namesIn(installed.parent_path()), std::set<std::string>{"Quillet.app"});
    EXPECT_TRUE(Quillet::RunningCopies::find(program).empty()) << "the running copy was asked to quit";
    EXPECT_FALSE(fs::exists(unpacked.parent_path())) << "the update's private folder is removed";
    ASSERT_FALSE(fixture.launcher.opened.empty());
    EXPECT_EQ(fixture.launcher.opened.back(), QString::fromStdString(installed.string()));
    EXPECT_EQ(fixture.quits, 1);
}

TEST(SetupUpdate, refusesAnUpdateOutsideAPrivateUpdateFolder)
{
    SetupFixture fixture;
    const fs::path old = fixture.root() / "build-old/Quillet.app";
    writeSignedRelease(old, fixture.key, "2.5", "25", "old");
    {
        auto installer = fixture.controller(writeSetupBundle(fixture.root() / "download-old", old));
        installer->usePersonalApplications();
        ASSERT_TRUE(SetupFixture::performed(*installer));
    }
    const fs::path installed = fixture.installed();
    // A signed newer copy, but in a folder others may enter.
    const fs::path elsewhere = fixture.root() / "shared/Quillet.app";
    writeSignedRelease(elsewhere, fixture.key, "2.6", "26", "new");
    fs::permissions(elsewhere.parent_path(), fs::perms(0755));
    auto setup = fixture.controller(installed / "Contents/Helpers/Quillet Setup.app", identityTranslator(), elsewhere);
    ASSERT_TRUE(SetupFixture::performed(*setup));
    EXPECT_FALSE(setup->complete());
    EXPECT_EQ(setup->notice().toStdString(), Quillet::description(Quillet::InstallationError::unsafePath, {}, {}));
    EXPECT_EQ(readText(installed / "Contents/Resources/marker.txt"), "old");
    EXPECT_TRUE(fs::exists(elsewhere)) << "a folder the setup program did not get from the updater is never removed";
    EXPECT_EQ(fixture.quits, 0);
}

} // namespace
