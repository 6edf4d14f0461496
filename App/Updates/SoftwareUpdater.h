#pragma once

#include "Common/BuildSettings.h"
#include "Common/Translator.h"
#include "Model/UpdateController.h"
#include "Model/Updater.h"

#include "Setup/BundleSignature.h"
#include "Updates/UpdateError.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdateFolder.h"
#include "Updates/UpdateTransfer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class UpdatePrompts;
class UserDefaults;

// The program's own software updater. It reads the signed feed at launch (at most once a day, silently
// unless a newer version is there) and when the user asks; offers a newer version with "Install and
// Relaunch" / "Later"; downloads its archive into a private folder (0700) with a progress dialog that can
// cancel; checks the archive's size and signature, unpacks it, and hands the unpacked bundle to the setup
// program inside this bundle in its update mode, which checks the bundle's signature again, asks this
// program to quit, replaces the installed copy (rolling back on failure) and opens the new one. Never
// while a job is queued or running. The private folder is removed however the download ends, and by the
// setup program once it has been handed over. Network and disk work runs on a thread of its own; the
// destructor cancels and waits for it. Interface thread only.
class SoftwareUpdater : public Updater
{
    Q_OBJECT

public:
    struct Environment
    {
        std::string feedAddress;
        Quillet::BundleSignature::Key publicKey{};
        std::int64_t currentBuild = 0;
        // This program's bundle "…/Quillet.app", holding "Contents/Helpers/Quillet Setup.app".
        QString applicationBundle;
        // Where private update folders are made (inside the program's storage folder).
        std::filesystem::path updatesFolder;
        Quillet::UpdateTransfer::Transport transport;
        Translator translate = identityTranslator();
        // Whether a job is queued or running.
        std::function<bool()> jobsActive;
        // Starts `program` with `arguments`, detached; false when it could not be started.
        std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Whether to check at launch (when the last check is a day old or more).
        bool checkAtLaunch = true;
    };

    static constexpr QLatin1String lastCheckKey{"QuilletLastUpdateCheck"};
    static constexpr QLatin1String updateArgument{"--update"};

    // `prompts` and `defaults` (which keeps the time of the last check) must outlive the updater.
    SoftwareUpdater(Environment environment, UpdatePrompts& prompts, UserDefaults& defaults, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    bool canCheckForUpdates() const override { return !m_busy; }
    void checkForUpdates() override;

    // The setup program inside `applicationBundle`.
    static QString setupProgram(const QString& applicationBundle);

    // The update controller's factory for this program: an updater for the feed address, key and build number
    // of `settings` over `environment`'s other members. It makes none for a key that is not 32 bytes of
    // base64. `prompts` and `defaults` must outlive every updater it makes.
    static UpdateController::UpdaterFactory
    factory(const BuildSettings& settings, Environment environment, UpdatePrompts& prompts, UserDefaults& defaults);

signals:
    // The setup program took the update; it will ask this program to quit.
    void handedOver();

private:
    void check(bool userInitiated);
    void checked(const Quillet::UpdateFeed::Entry& entry, bool userInitiated);
    void install(const Quillet::UpdateFeed::Entry& entry);
    void unpacked(const std::filesystem::path& bundle);
    void cancelled();
    void fail(Quillet::UpdateError error);
    void progress(std::int64_t received, std::int64_t total);
    void setBusy(bool busy);
    QString text(std::string_view english) const;

    Environment m_environment;
    UpdatePrompts& m_prompts;
    UserDefaults& m_defaults;
    bool m_busy = false;
    std::unique_ptr<Quillet::UpdateFolder> m_folder;
    std::stop_source m_stop;
    int m_shownPercent = -1;
    QThreadPool m_pool;
};
