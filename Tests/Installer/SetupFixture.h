#pragma once

// Shared by the setup program's tests: a private home, a signing key, downloads made at test time, and fake
// interface services that record what the controller asked.

#include "Support/BundleFixtures.h"
#include "Support/TemporaryDirectory.h"

#include "Common/ProgramLauncher.h"
#include "Core/QuilletError.h"
#include "Setup/InstallerFiles.h"
#include "Setup/SetupController.h"

#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace QuilletTest {

class FakeLauncher : public ProgramLauncher
{
public:
    void open(const QString& applicationBundle, std::function<void(bool opened)> done) override
    {
        opened.push_back(applicationBundle);
        // The reply comes from the event loop, after open has returned, so a caller must keep
        // running events to receive it. The answer is copied now, and changing the field later
        // does not alter a pending reply.
        QTimer::singleShot(0, [done = std::move(done), answer = answer] { done(answer); });
    }

    std::vector<QString> opened;
    bool answer = true;
};

// Fails the chosen move (counted from 1) or keeps every folder it is asked to remove.
class FaultyFiles : public Quillet::InstallerFiles
{
public:
    using InstallerFiles::InstallerFiles;
    void move(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        // The counter rises before the check, so the first move is number 1, and a failing move
        // uses up its number. With failMoves = {2}, moves 1 and 3 go through and move 2 throws
        // before anything on disk changes.
        if (failMoves.contains(++m_moves))
            throw Quillet::QuilletError(Quillet::QuilletError::Code::outputFailed, "injected move failure");
        InstallerFiles::move(from, to);
    }
    bool removeAll(const std::filesystem::path& item) noexcept override
    {
        // With keepStaging set, the base class is not called at all: the item stays on disk and
        // the caller gets false.
        return !keepStaging && InstallerFiles::removeAll(item);
    }

    std::set<int> failMoves;
    bool keepStaging = false;

private:
    // Counts per object, so the numbering starts again with each new FaultyFiles.
    int m_moves = 0;
};

class SetupFixture
{
public:
    SetupFixture() { std::filesystem::create_directories(home()); }
    ~SetupFixture()
    {
        // This body runs before the members are destroyed, so the children have ended before the
        // temporary directory goes away. SIGKILL cannot be caught, and waitpid then reaps the
        // child so that no zombie is left.
        for (const pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    // A copy would end the same children twice, and the callbacks of existing controllers would
    // still point to the first object.
    SetupFixture(const SetupFixture&) = delete;
    SetupFixture& operator=(const SetupFixture&) = delete;

    std::filesystem::path root() const { return m_directory.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path installed() const { return home() / "Applications/Quillet.app"; }

    // A standalone setup bundle carrying a signed application written with `marker` and `version`.
    std::filesystem::path download(const std::string& marker, const std::string& version = "2.5")
    {
        // The marker names both folders, so downloads with different markers can exist side by
        // side, while reusing a marker writes to the same paths.
        const auto application = root() / ("build-" + marker) / "Quillet.app";
        writeSignedApplication(application, key, marker, version);
        return writeSetupBundle(root() / ("download-" + marker), application);
    }

    // `updateBundle`: the update mode's argument, none for the other modes.
    std::unique_ptr<SetupController> controller(const std::filesystem::path& setupBundle,
        Translator translate = identityTranslator(),
        const std::filesystem::path& updateBundle = {})
    {
        SetupEnvironment environment;
        environment.setupBundle = QString::fromStdString(setupBundle.string());
        environment.updateBundle = QString::fromStdString(updateBundle.string());
        environment.folders = Quillet::SetupFolders::resolve(home());
        environment.identifier = std::string(testBundleIdentifier);
        environment.trustedKey = Quillet::BundleSignature::publicKey(key);
        environment.supportEmail = QStringLiteral("help@quillet.example");
        environment.websiteHost = QStringLiteral("quillet.example");
        environment.translate = std::move(translate);
        environment.patience = std::chrono::milliseconds(300);
        environment.files = [this](const std::filesystem::path& dataHome) {
            auto files = std::make_unique<FaultyFiles>(dataHome);
            files->failMoves = failMoves;
            files->keepStaging = keepStaging;
            return files;
        };
        SetupServices services;
        services.chooseFolder = [this](const QString&, const QString& prompt) {
            prompts.push_back(prompt);
            return chosenFolder;
        };
        services.confirmUpdate = [this](const QString& message, const QString&, const QString&, const QString&) {
            questions.push_back(message);
            if (duringQuestion)
                duringQuestion();
            return updateAnswer;
        };
        services.launcher = &launcher;
        services.quit = [this] { ++quits; };
        return std::make_unique<SetupController>(std::move(environment), std::move(services));
    }

    // Runs the controller's action to its end.
    static bool performed(SetupController& controller)
    {
        controller.perform();
        // Waiting this way keeps the event loop running, which the fake launcher's reply needs.
        // True means that the action ended within 20 seconds, whether or not it succeeded.
        return QTest::qWaitFor([&controller] { return !controller.busy(); }, 20'000);
    }

    // Installs the download with `marker` into the personal folder.
    void install(const std::string& marker)
    {
        auto first = controller(download(marker));
        first->usePersonalApplications();
        performed(*first);
    }

    Quillet::BundleSignature::Key key = randomPrivateKey();
    FakeLauncher launcher;
    // Unset by default, so the folder question gives back no folder until a test sets one.
    std::optional<QString> chosenFolder;
    std::vector<QString> prompts;
    std::vector<QString> questions;
    bool updateAnswer = true;
    // For the next controller's file operations.
    std::set<int> failMoves;
    bool keepStaging = false;
    std::function<void()> duringQuestion;
    int quits = 0;
    // Processes a test started, ended with the fixture.
    std::vector<pid_t> children;

private:
    TemporaryDirectory m_directory;
};

} // namespace QuilletTest
