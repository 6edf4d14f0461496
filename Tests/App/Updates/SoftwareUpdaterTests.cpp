#include "Updates/SoftwareUpdater.h"

#include "Updates/UpdatePrompts.h"

#include "Support/BundleFixtures.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/TemporaryDirectory.h"

#include "Common/UserDefaults.h"
#include "Model/UpdateController.h"

#include "Platform/Base64.h"
#include "Processors/ArchiveProcessor.h"
#include "Setup/BundleSignature.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFeed.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace QuilletTest;
using Reply = LoopbackHTTPSServer::Reply;
namespace fs = std::filesystem;

namespace {

// Records what the updater showed and answers its question as told.
class FakePrompts : public UpdatePrompts
{
public:
    void inform(const QString& title, const QString& text) override
    {
        messages.push_back(title.toStdString() + " | " + text.toStdString());
    }
    bool askToInstall(const QString& title, const QString& text, const QString& install, const QString& later) override
    {
        questions.push_back(title.toStdString() + " | " + text.toStdString() + " | " + install.toStdString() + " / "
            + later.toStdString());
        if (duringQuestion)
            duringQuestion();
        return install_;
    }
    void showProgress(const QString& text,
        const QString&,
        std::int64_t received,
        std::int64_t total,
        std::function<void()> cancel) override
    {
        progressText = text.toStdString();
        lastProgress = {received, total};
        if (cancelAt && received >= *cancelAt && !cancelled) {
            cancelled = true;
            cancel();
        }
    }
    void hideProgress() override { progressHidden = true; }

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool install_ = true;
    std::function<void()> duringQuestion;
    std::optional<std::int64_t> cancelAt;
    bool cancelled = false;
    std::string progressText;
    std::pair<std::int64_t, std::int64_t> lastProgress;
    bool progressHidden = false;
};

Reply answer(int status, std::string body = {})
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

class SoftwareUpdaterTest : public testing::Test
{
protected:
    SoftwareUpdaterTest()
        : m_server([this](const LoopbackHTTPSServer::Request& request) {
            if (request.target == "/feed.json")
                return feedReply ? *feedReply : answer(200, Quillet::UpdateFeed::encoded(entry));
            if (request.target == "/Quillet.zip")
                return answer(200, archive);
            return answer(404);
        })
    {
        // The release 1.2.0 (build 12) as the build packs it, announced by the feed.
        const fs::path release = root() / "release/Quillet.app";
        writeSignedRelease(release, bundleKey, "1.2.0", "12", "new");
        Quillet::UpdateArchive::pack(release, root() / "release/Quillet.zip");
        const auto bytes = Quillet::ArchiveProcessor::readWhole(root() / "release/Quillet.zip", 1 << 28);
        archive.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        entry
            = Quillet::UpdateFeed::signedEntry(archive, "1.2.0", 12, m_server.baseAddress() + "/Quillet.zip", feedKey);
        // The running copy's bundle with its setup program.
        const fs::path setup = application() / "Contents/Helpers/Quillet Setup.app/Contents/bin/Quillet Setup";
        fs::create_directories(setup.parent_path());
        std::ofstream(setup) << "#!/bin/sh\n";
        fs::permissions(setup, fs::perms(0755));
        fs::create_directories(storage());
        fs::permissions(storage(), fs::perms::owner_all);
    }

    fs::path root() const { return m_folder.path(); }
    fs::path application() const { return root() / "Applications/Quillet.app"; }
    fs::path storage() const { return root() / "data/Quillet"; }
    fs::path updates() const { return storage() / "Updates"; }

    std::unique_ptr<SoftwareUpdater> updater(bool checkAtLaunch = false, std::int64_t currentBuild = 11)
    {
        SoftwareUpdater::Environment environment;
        environment.feedAddress = m_server.baseAddress() + "/feed.json";
        environment.publicKey = Quillet::BundleSignature::publicKey(feedKey);
        environment.currentBuild = currentBuild;
        environment.applicationBundle = QString::fromStdString(application().string());
        environment.updatesFolder = updates();
        environment.transport.trustedCertificates = m_server.certificateFile();
        environment.transport.stallLimit = std::chrono::seconds(5);
        environment.jobsActive = [this] { return jobsActive; };
        environment.startProgram = [this](const QString& program, const QStringList& arguments) {
            started.push_back(program.toStdString());
            for (const auto& argument : arguments)
                started.push_back(argument.toStdString());
            return startAnswer;
        };
        environment.now = [this] { return now; };
        environment.checkAtLaunch = checkAtLaunch;
        return std::make_unique<SoftwareUpdater>(std::move(environment), prompts, defaults);
    }

    // Starts a user-initiated check and waits until the updater can check again or handed over.
    bool ran(SoftwareUpdater& updater)
    {
        QSignalSpy handed(&updater, &SoftwareUpdater::handedOver);
        EXPECT_TRUE(updater.canCheckForUpdates());
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates()) << "no second check while one runs";
        return QTest::qWaitFor([&] { return updater.canCheckForUpdates() || !handed.isEmpty(); }, 30'000);
    }

    std::size_t requestsFor(const std::string& target)
    {
        std::size_t count = 0;
        for (const auto& request : m_server.requests())
            count += request.target == target ? 1 : 0;
        return count;
    }

    bool noUpdateFolderLeft() const { return !fs::exists(updates()) || fs::is_empty(updates()); }

    TemporaryDirectory m_folder;
    Quillet::BundleSignature::Key bundleKey = randomPrivateKey();
    Quillet::BundleSignature::Key feedKey = randomPrivateKey();
    std::string archive;
    Quillet::UpdateFeed::Entry entry;
    std::optional<Reply> feedReply;
    FakePrompts prompts;
    UserDefaults defaults{QString::fromStdString((m_folder.path() / "config").string())};
    QDateTime now = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);
    bool jobsActive = false;
    bool startAnswer = true;
    std::vector<std::string> started;
    LoopbackHTTPSServer m_server;
};

TEST_F(SoftwareUpdaterTest, saysWhenTheCopyIsUpToDate)
{
    auto checking = updater(false, 12);
    ASSERT_TRUE(ran(*checking));
    EXPECT_EQ(prompts.messages,
        std::vector<std::string>{"Quillet is up to date | Version 1.2.0 is the newest version available."});
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(requestsFor("/Quillet.zip"), 0u);
}

TEST_F(SoftwareUpdaterTest, offersANewerVersionAndDoesNothingLater)
{
    prompts.install_ = false;
    auto checking = updater();
    ASSERT_TRUE(ran(*checking));
    EXPECT_EQ(prompts.questions,
        std::vector<std::string>{"A new version of Quillet is available | Quillet 1.2.0 is ready to download. Quillet "
                                 "will close and reopen to install it. | Install and Relaunch / Later"});
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(requestsFor("/Quillet.zip"), 0u);
    EXPECT_TRUE(started.empty());
}

TEST_F(SoftwareUpdaterTest, handsTheVerifiedUnpackedBundleToTheSetupProgram)
{
    auto checking = updater();
    QSignalSpy handed(checking.get(), &SoftwareUpdater::handedOver);
    ASSERT_TRUE(ran(*checking));
    ASSERT_EQ(handed.count(), 1) << (prompts.messages.empty() ? "" : prompts.messages.front());
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0], (application() / "Contents/Helpers/Quillet Setup.app/Contents/bin/Quillet Setup").string());
    EXPECT_EQ(started[1], "--update");
    const fs::path bundle = started[2];
    EXPECT_EQ(bundle.filename(), "Quillet.app");
    EXPECT_EQ(bundle.parent_path().parent_path(), updates());
    EXPECT_TRUE(Quillet::UpdateFolder::isUpdateFolder(bundle.parent_path()));
    EXPECT_NO_THROW(
        Quillet::BundleSignature::verify(bundle, testBundleIdentifier, Quillet::BundleSignature::publicKey(bundleKey)));
    EXPECT_FALSE(fs::exists(bundle.parent_path() / "Quillet.zip"));
    EXPECT_EQ(prompts.progressText, "Downloading the update…");
    EXPECT_EQ(prompts.lastProgress.first, prompts.lastProgress.second);
    EXPECT_TRUE(prompts.progressHidden);
    EXPECT_FALSE(checking->canCheckForUpdates()) << "the program is about to be replaced";
}

TEST_F(SoftwareUpdaterTest, refusesADownloadWithABadSignatureAndDeletesIt)
{
    entry.signature[0] = static_cast<char>(entry.signature[0] ^ 1);
    auto checking = updater();
    ASSERT_TRUE(ran(*checking));
    EXPECT_EQ(prompts.messages,
        std::vector<std::string>{
            "Quillet could not be updated | " + Quillet::description(Quillet::UpdateError::damaged)});
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(noUpdateFolderLeft());
}

TEST_F(SoftwareUpdaterTest, neverInstallsWhileAJobIsQueuedOrRunning)
{
    // Queued after the check started: the download is never requested.
    prompts.duringQuestion = [this] { jobsActive = true; };
    auto checking = updater();
    ASSERT_TRUE(ran(*checking));
    EXPECT_EQ(prompts.messages,
        std::vector<std::string>{
            "Quillet could not be updated | " + Quillet::description(Quillet::UpdateError::jobsActive)});
    EXPECT_EQ(requestsFor("/Quillet.zip"), 0u);
    EXPECT_TRUE(started.empty());
}

TEST_F(SoftwareUpdaterTest, cancelsMidDownloadWithoutAMessageOrLeftovers)
{
    prompts.cancelAt = 1;
    auto checking = updater();
    ASSERT_TRUE(ran(*checking));
    EXPECT_TRUE(prompts.cancelled);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.progressHidden);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(noUpdateFolderLeft());
}

TEST_F(SoftwareUpdaterTest, reportsASetupProgramThatCannotStart)
{
    startAnswer = false;
    auto checking = updater();
    ASSERT_TRUE(ran(*checking));
    EXPECT_EQ(prompts.messages,
        std::vector<std::string>{
            "Quillet could not be updated | " + Quillet::description(Quillet::UpdateError::cannotInstall)});
    EXPECT_TRUE(noUpdateFolderLeft());
}

TEST_F(SoftwareUpdaterTest, checksAtLaunchAtMostOnceADayAndSilentlyOnFailure)
{
    feedReply = answer(500);
    {
        auto launched = updater(true);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return requestsFor("/feed.json") == 1 && launched->canCheckForUpdates(); }, 30'000));
    }
    EXPECT_EQ(requestsFor("/feed.json"), 1u);
    EXPECT_TRUE(prompts.messages.empty()) << "a check nobody asked for fails silently";

    // Within a day of that check: no check at launch.
    now = now.addSecs(23 * 3600);
    {
        auto launched = updater(true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(launched->canCheckForUpdates());
    }
    EXPECT_EQ(requestsFor("/feed.json"), 1u);

    // A day later a newer version is offered.
    feedReply.reset();
    prompts.install_ = false;
    now = now.addSecs(3600);
    {
        auto launched = updater(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.questions.empty(); }, 30'000));
    }
    EXPECT_EQ(requestsFor("/feed.json"), 2u);
}

TEST_F(SoftwareUpdaterTest, aBuildWithAFeedAddressAndKeyOffersTheCheck)
{
    const auto key = Quillet::BundleSignature::publicKey(feedKey);
    BuildSettings settings;
    settings.buildNumber = QStringLiteral("12");
    settings.updateFeedAddress = QString::fromStdString(m_server.baseAddress() + "/feed.json");
    settings.updatePublicKey = QString::fromStdString(Quillet::Base64::encoded(std::as_bytes(std::span(key))));
    SoftwareUpdater::Environment environment;
    environment.transport.trustedCertificates = m_server.certificateFile();
    environment.updatesFolder = updates();
    environment.checkAtLaunch = false;
    UpdateController controller(settings, SoftwareUpdater::factory(settings, environment, prompts, defaults));
    ASSERT_TRUE(controller.configured());
    EXPECT_TRUE(controller.canCheck());
    controller.check();
    EXPECT_FALSE(controller.canCheck());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.canCheck(); }, 30'000));
    EXPECT_EQ(prompts.messages,
        std::vector<std::string>{"Quillet is up to date | Version 1.2.0 is the newest version available."});

    // Without a valid key the controller stays unconfigured, as before.
    settings.updatePublicKey = QStringLiteral("AAAA");
    UpdateController unconfigured(settings, SoftwareUpdater::factory(settings, environment, prompts, defaults));
    EXPECT_FALSE(unconfigured.configured());
}

} // namespace
